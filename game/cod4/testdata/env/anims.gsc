// The CoD4 animation builtins on the level's animations: the length is one
// over the frame rate (0 for a rate of 0), by Anim or by a String in any
// case; notetracks match ignoring case, and their times come in the
// animation's order at keys 0, 1, 2. The refusals: not an anim, an anim the
// level did not keep, a missing or wrong notetrack. getCorpseAnim answers
// only for corpses, with the player animation named by the low 9 bits of
// the corpse's legs word (513 names the second; 5 is past the list and
// names nothing, an anim the level does not keep).
// anim names: pb_stand fx_burst
// corpse: 73 513
// corpse: 74 5
// frames: 2
// expect: frame 1
// expect: frame 2
// expect: length 0.25 0.25 0
// expect: has 1 0
// expect: times 3 0.125 0.25 0.75
// expect: none 0
// expect: bodies 73 74
// expect: corpse 0.25
// expect: error takes an anim
// expect: error unknown anim 'x'
// expect: error animHasNotetrack takes a notetrack
// expect: error getNotetrackTimes takes a notetrack
// expect: error Only valid on player corpses
// expect: error unknown anim ''
#using_animtree("multiplayer");

SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
    level.joined = 0;
}

say(text)
{
    setdvar("said", getdvar("said") + text + ";");
}

CodeCallback_PlayerConnect()
{
    if (level.joined == 0)
        level.p0 = self;
    level.joined = level.joined + 1;
    if (level.joined == 3)
        level thread cases();
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j)
{
}

CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i)
{
}

cases()
{
    wait 0.05;
    say("length " + getanimlength(%fx_burst) + " " + getanimlength("FX_Burst") + " " + getanimlength(%fx_idle));
    say("has " + animhasnotetrack(%fx_burst, "END") + " " + animhasnotetrack("fx_idle", "fire"));
    times = getnotetracktimes(%fx_burst, "fire");
    say("times " + times.size + " " + times[0] + " " + times[1] + " " + times[2]);
    none = getnotetracktimes("fx_idle", "fire");
    say("none " + none.size);
    level thread not_an_anim();
    level thread unknown_anim();
    level thread no_notetrack();
    level thread notetrack_not_a_string();
    level thread live_player_corpse();
    first = spawn("script_model", (0, 0, 0));
    second = spawn("script_model", (0, 0, 0));
    say("bodies " + first getentitynumber() + " " + second getentitynumber());
    say("corpse " + getanimlength(first getcorpseanim()));
    level thread past_the_list(second);
}

not_an_anim()
{
    getanimlength(3);
}

unknown_anim()
{
    getanimlength("X");
}

no_notetrack()
{
    animhasnotetrack(%fx_burst);
}

notetrack_not_a_string()
{
    getnotetracktimes(%fx_burst, 1);
}

live_player_corpse()
{
    level.p0 getcorpseanim();
}

past_the_list(e)
{
    getanimlength(e getcorpseanim());
}
