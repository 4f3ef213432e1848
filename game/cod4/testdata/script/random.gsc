// The random builtins on the lagged source: no draw for a count of 0 or
// below, a span below 2 taken as 1, ranges that never reach their upper
// bound, a reversed float range lying in (0, 10], a Float count truncated.
// Faults end their own threads.
// random: lagged 5
// frames: 3
// expect: frame 1
// expect: frame 2
// expect: none 0 0
// expect: first 3 3 5
// expect: range 0 9
// expect: reversed 1
// expect: unit 1
// expect: truncated 0 1
// expect: frame 3
// expect: error randomInt takes a number
// expect: error randomFloat takes a number
// expect: error randomIntRange takes two ints
// expect: error randomIntRange takes two ints
// expect: error randomFloatRange takes numbers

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
    if (level.joined == 6)
        level thread cases();
}

cases()
{
    wait 0.05;
    say("none " + randomint(0) + " " + randomint(-5));
    say("first " + randomintrange(3, 3) + " " + randomintrange(3, 4) + " " + randomintrange(5, 1));
    low = 100;
    high = -100;
    reversed = 1;
    unit = 1;
    low_cut = 100;
    high_cut = -100;
    for (i = 0; i < 200; i++)
    {
        r = randomintrange(0, 10);
        if (r < low)
            low = r;
        if (r > high)
            high = r;
        f = randomfloatrange(10, 0);
        if (f <= 0 || f > 10)
            reversed = 0;
        u = randomfloat(1);
        if (u < 0 || u >= 1)
            unit = 0;
        c = randomint(2.9);
        if (c < low_cut)
            low_cut = c;
        if (c > high_cut)
            high_cut = c;
    }
    say("range " + low + " " + high);
    say("reversed " + reversed);
    say("unit " + unit);
    say("truncated " + low_cut + " " + high_cut);
    wait 0.05;
    level thread bad_int();
    level thread bad_float();
    level thread bad_range_float();
    level thread bad_range_short();
    level thread bad_float_range();
}

bad_int()
{
    v = randomint("3");
}

bad_float()
{
    v = randomfloat();
}

bad_range_float()
{
    v = randomintrange(0, 10.0);
}

bad_range_short()
{
    v = randomintrange(0);
}

bad_float_range()
{
    v = randomfloatrange(0, "1");
}
