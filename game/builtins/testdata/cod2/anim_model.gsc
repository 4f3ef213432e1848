// The animation and model queries on the level's files: the walk's length
// and notetracks by anim and by name, its root motion over the whole anim
// and its second half, the crate's parts, and the errors of an anim the
// files lack, a damaged anim, a missing notetrack argument, a fraction past
// 1 and a part index past the crate's bones. The root's turn is stored
// quantised, so the half's move is a hair off the exact 45 degrees.
// frames: 0
// expect: length 0.5 0.5 0
// expect: notetracks 1 1 0
// expect: move (100, 0, 0) turn 90
// expect: half (35.3552, -35.3555, 0) turn 45
// expect: parts 3 tag_origin j_lid Tag_Handle
// expect: error unknown anim 'mp_missing'
// expect: error unknown anim 'broken'
// expect: error animHasNotetrack takes a notetrack
// expect: error getMoveDelta takes fractions from 0 to 1
// expect: error part 3 is out of range for 'xmodel/crate' (3 parts)
// expect: slots 0 0 0 0 0 0 0 0
// expect: cs 7 defaultweapon_mp
// expect: cs 8 300000000000000000000000000000000

#using_animtree("multiplayer");

main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
}

connected()
{
    println("length ", getanimlength(%walk), " ", getanimlength("WALK"), " ", getanimlength(%still));
    println("notetracks ", animhasnotetrack(%walk, "footstep_left"), " ", animhasnotetrack(%walk, "end"), " ", animhasnotetrack(%still, "end"));
    println("move ", getmovedelta(%walk), " turn ", int(getangledelta(%walk) + 0.5));
    println("half ", getmovedelta(%walk, 0.5, 1), " turn ", int(getangledelta(%walk, 0.5) + 0.5));
    n = getnumparts("xmodel/crate");
    names = "";
    for (i = 0; i < n; i++)
        names = names + " " + getpartname("crate", i);
    println("parts ", n, names);
    thread missing_anim();
    thread broken_anim();
    thread no_notetrack();
    thread past_the_end();
    thread past_the_parts();
}

missing_anim()
{
    getanimlength(%mp_missing);
}

broken_anim()
{
    getanimlength("broken");
}

no_notetrack()
{
    animhasnotetrack(%walk);
}

past_the_end()
{
    getmovedelta(%walk, 0, 1.01);
}

past_the_parts()
{
    getpartname("xmodel/crate", 3);
}
