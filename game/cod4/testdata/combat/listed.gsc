// The CoD4 names the tables leave to the game's own rows: the plane
// distance, the vector blend and the offset from a line; the weapon type
// and the fire queries of a weapon the cache has no parameters for yet; a
// player's primaries, ammunition shares and sight fraction; the online and
// rumble calls a dedicated server answers with nothing; and a name nothing
// serves, whose first call of the level fails naming it and the game while
// a later call passes quietly.
// player: 0 200 0 0
// weapon: mp5_mp 100
// frames: 3
// expect: frame 1
// expect: frame 2
// expect: distance2d 5 0
// expect: lerp (5, 10, 15) (20, 0, 0)
// expect: fromline (0, -1, 4)
// expect: weapon bullet 0 0 0
// expect: player 0 0 0 0
// expect: nothing 0 0 0
// expect: error allowjump is not served on CoD4
// expect: error vectorLerp takes two vectors and a fraction
// expect: frame 3
// expect: allowjump quiet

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
    say("distance2d " + distance2d((0, 0, 0), (3, 4, 100)) + " " + distance2d((1, 1, 1), (1, 1, -5)));
    say("lerp " + vectorlerp((0, 0, 0), (10, 20, 30), 0.5) + " " + vectorlerp((0, 0, 0), (10, 0, 0), 2));
    say("fromline " + vectorfromlinetopoint((0, 0, 0), (10, 0, 0), (25, -1, 4)));
    say("weapon " + weapontype("MP5_MP") + " " + weaponissemiauto("mp5_mp") + " " + weaponisboltaction("mp5_mp")
        + " " + isweapondetonationtimed("mp5_mp"));
    p = getentbynum(0);
    primaries = p getweaponslistprimaries();
    say("player " + primaries.size + " " + p getfractionmaxammo("mp5_mp") + " " + p getfractionstartammo("mp5_mp")
        + " " + p playerads());
    say("nothing " + isdefined(stopallrumbles()) + " " + isdefined(startparty()) + " " + isdefined(matchend()));
    level thread refused("allowjump");
    level thread refused("lerp");
    wait 0.05;
    p allowjump(0);
    say("allowjump quiet");
}

refused(which)
{
    if (which == "allowjump")
        getentbynum(0) allowjump(0);
    if (which == "lerp")
        vectorlerp((0, 0, 0), (1, 1, 1));
}
