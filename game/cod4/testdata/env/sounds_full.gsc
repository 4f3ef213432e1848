// With every sound slot taken, a new alias fails with "configstring range
// exhausted" and queues nothing; an alias already there is found.
// sounds full
// frames: 2
// expect: frame 1
// expect: frame 2
// expect: played
// expect: error configstring range exhausted
// expect: event 3 kind 0 datum 0 parm 256 at 4 5 6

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
    crate = spawn("script_model", (4, 5, 6));
    level thread new_alias(crate);
    crate playsound("FILLER_1597");
    say("played");
}

new_alias(e)
{
    e playsound("snd_new");
}
