// The animation and model queries of CoD 1.1 on the level's files: the
// walk's length and notetracks by anim and by name, its root motion over
// the whole anim and over its second half (read in the frame the root faces
// at the half, 45 degrees to the left; the stored turn is quantised), and
// the crate's parts. On CoD1 a script runs on past a failing call, which
// gives undefined: an anim the files lack.
// frames: 0
// expect: length 0.5 0.5 0
// expect: notetracks 1 1 0
// expect: move (100.00, 0.00, 0.00) turn 90
// expect: half (35.36, -35.36, 0.00) turn 44.9998
// expect: parts 3 tag_origin j_lid Tag_Handle
// expect: missing 0
#using_animtree("multiplayer");

main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
}

connected()
{
    println("length ", getanimlength(%walk), " ", getanimlength("WALK"), " ", getanimlength(%still));
    println("notetracks ", animhasnotetrack(%walk, "footstep_left"), " ", animhasnotetrack(%walk, "end"), " ", animhasnotetrack(%still, "end"));
    println("move ", getmovedelta(%walk), " turn ", getangledelta(%walk));
    println("half ", getmovedelta(%walk, 0.5, 1), " turn ", getangledelta(%walk, 0.5));
    n = getnumparts("xmodel/crate");
    names = "";
    for (i = 0; i < n; i++)
        names = names + " " + getpartname("crate", i);
    println("parts ", n, names);
    println("missing ", isdefined(getanimlength(%mp_missing)));
}
