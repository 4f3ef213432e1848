// The CoD4 number builtins always give Floats (isstring an Int), the
// vector builtins compute in single precision, and the physics traces stop
// at the room's wall; the refusals carry each builtin's own text.
// weapon: mp5_mp 100
// weapon: knife_mp 0
// frames: 2
// expect: frame 1
// expect: frame 2
// expect: abs 3 0 2.5
// expect: max 2 2.14748e+09 5 5
// expect: min 5 -2
// expect: floor 7 -1 ceil 0 2
// expect: isstring 0 1 0 0
// expect: firetime 0.1 0 0
// expect: sqrt NaN 4 1.41421
// expect: lengthsquared 169
// expect: combine (0, 180, 0) (0, 270, 0)
// expect: nearest (10, 0, 0) (4, 0, 0)
// expect: physics (200, -200, 50) (284.875, -200, 10)
// expect: error max takes numbers
// expect: error max takes numbers
// expect: error sqrt takes a number
// expect: error takes a weapon name
// expect: error Line segment must not have zero length
// expect: error combineAngles takes two vectors

SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
    level thread cases();
}

say(text)
{
    setdvar("said", getdvar("said") + text + ";");
}

CodeCallback_PlayerConnect()
{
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
    say("abs " + abs(-3) + " " + abs(-0.0) + " " + abs(2.5));
    say("max " + max(1, 2) + " " + max(2147483647, 0) + " " + max(sqrt(-1), 5) + " " + max(5, sqrt(-1)));
    say("min " + min(sqrt(-1), 5) + " " + min(3, -2));
    say("floor " + floor(7) + " " + floor(-0.5) + " ceil " + ceil(-0.5) + " " + ceil(1.25));
    say("isstring " + isstring() + " " + isstring("a") + " " + isstring(&"MP_X") + " " + isstring(1));
    say("firetime " + weaponfiretime("MP5_MP") + " " + weaponfiretime("knife_mp") + " " + weaponfiretime("ak47_mp"));
    say("sqrt " + sqrt(-4) + " " + sqrt(16) + " " + sqrt(2));
    say("lengthsquared " + lengthsquared((3, 4, 12)));
    say("combine " + combineangles((0, 90, 0), (0, 90, 0)) + " " + combineangles((0, 0, 0), (0, -90, 0)));
    say("nearest " + pointonsegmentnearesttopoint((0, 0, 0), (10, 0, 0), (25, -1, 4)) + " "
        + pointonsegmentnearesttopoint((0, 0, 0), (10, 0, 0), (4, 7, 7)));
    say("physics " + physicstrace((0, -200, 50), (200, -200, 50)) + " "
        + playerphysicstrace((200, -200, 10), (400, -200, 10)));
    level thread refused("max");
    level thread refused("maxstring");
    level thread refused("sqrt");
    level thread refused("firetime");
    level thread refused("segment");
    level thread refused("combine");
}

refused(which)
{
    if (which == "max")
        max(1);
    if (which == "maxstring")
        max(1, "2");
    if (which == "sqrt")
        sqrt("16");
    if (which == "firetime")
        weaponfiretime(5);
    if (which == "segment")
        pointonsegmentnearesttopoint((1, 1, 1), (1, 1, 1), (0, 0, 0));
    if (which == "combine")
        combineangles((0, 0, 0));
}
