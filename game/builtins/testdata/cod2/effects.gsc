// CoD2 effects and other builtins from the level script: playFx angles and
// its up-vector errors, the looped effect's repeat, int and its casts, the
// team score, and the team and claim of the use trigger. The errors come
// after the lines of the load.
// expect: a CoD2 thread runs on past the error
// expect: int -2147483648 -2147483648 12 -3
// expect: use trigger
// expect: error playFx called an up direction 0 or 180 degrees from forward
// expect: error playFx called an up direction 0 or 180 degrees from forward
// expect: error playLoopedFx called with a repeat under 0.0005s
// expect: error cannot cast vector to int
// expect: error Illegal team string 'Allies'. Must be allies, or axis.
// expect: error trigger entity must be of type trigger_use or trigger_use_touch
// expect: error setteamfortrigger: invalid team used must be allies, axis or none
// expect: cmd all 72 4
// expect: temp 191 3 0 0 270 0 0
// expect: temp 191 3 0 0 0 0 0
// expect: temp 191 3 0 0 0 0 0
// expect: temp 191 3 0 0 0 90 0
// expect: temp 191 3 0 0 -90 0 0
// expect: looped 2 1
// expect: slots 0 0 0 0 0 0 0 0
// expect: cs 7 defaultweapon_mp
// expect: cs 8 300000000000000000000000000000000

main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
    thread fx_up_along_forward();
    thread fx_up_against_forward();
    playfx(3, (1, 2, 3), (0, 0, 1));
    playfx(3, (1, 2, 3), (1, 0, 0), (cos(89.9), 0, sin(89.9)));
    playfx(3, (1, 2, 3), (1, 0, 0), (0, 0, 1));
    playfx(3, (1, 2, 3), (0, 1, 0), (0, 0, 1));
    playfx(3, (1, 2, 3));
    thread looped_too_short();
    playloopedfx(2, 0.0005, (1, 2, 3));
    thread int_of_vector();
    big = 100000000000000000000.0;
    println("int ", int(2147483648.0), " ", int(big * big * big - big * big * big), " ", int("12abc"), " ", int(-3.9));
    thread team_case();
    setteamscore("allies", 4);
    thread multiple_team();
    thread multiple_bad_team();
    use = getent("use", "targetname");
    use setteamfortrigger("axis");
    use releaseclaimedtrigger();
    println("use trigger");
}

fx_up_along_forward()
{
    playfx(3, (1, 2, 3), (1, 0, 0), (2, 0, 0));
}

fx_up_against_forward()
{
    playfx(3, (1, 2, 3), (1, 0, 0), (-1, 0, 0));
}

looped_too_short()
{
    playloopedfx(2, 0.0004, (1, 2, 3));
}

int_of_vector()
{
    int((1, 2, 3));
    println("a CoD2 thread runs on past the error");
}

team_case()
{
    setteamscore("Allies", 1);
}

multiple_team()
{
    getent("many", "targetname") setteamfortrigger("axis");
}

multiple_bad_team()
{
    getent("many", "targetname") setteamfortrigger("Axis");
}

connected()
{
}
