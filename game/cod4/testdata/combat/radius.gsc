// radiusDamage hurts the players in range through the damage callback
// (nine arguments: inflictor, attacker, damage, flags, means of death,
// weapon, point, direction, hit location; a function call has no
// inflictor); called as a method, the receiver takes nothing;
// setPlayerIgnoreRadiusDamage(1) spares the players for the next call only. The refusals come before anything is set off.
// player: 0 0 -300 0
// player: 1 20 -300 0
// weapon: frag_grenade_mp 0
// frames: 3
// expect: frame 1
// expect: frame 2
// expect: damage 0 undefined world MOD_EXPLOSIVE none
// expect: damage 1 undefined world MOD_EXPLOSIVE none
// expect: frame 3
// expect: spared
// expect: damage 0 p1 p1 MOD_GRENADE frag_grenade_mp
// expect: error radiusDamage takes an origin, a range, a max damage and a min damage
// expect: error not an entity
// expect: error expected a number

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
    if (!isdefined(level.players))
        level.players = [];
    self.tag = "p" + level.players.size;
    level.players[level.players.size] = self;
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(inflictor, attacker, damage, flags, mod, weapon, point, dir, loc)
{
    say("damage " + self getentitynumber() + " " + name(inflictor) + " " + name(attacker) + " " + mod + " "
        + weapon);
}

name(e)
{
    if (!isdefined(e))
        return "undefined";
    if (isdefined(e.tag))
        return e.tag;
    if (e getentitynumber() == 1022)
        return "world";
    return "entity";
}

CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i)
{
}

cases()
{
    wait 0.05;
    radiusdamage((10, -300, 30), 200, 100, 50);
    wait 0.05;
    setplayerignoreradiusdamage(1);
    radiusdamage((10, -300, 30), 200, 100, 50);
    say("spared");
    setplayerignoreradiusdamage(0);
    level.players[1] radiusdamage((10, -300, 30), 200, 100, 50, level.players[1], "MOD_GRENADE", "FRAG_Grenade_MP");
    level thread refused("three");
    level thread refused("int");
    level thread refused("string");
}

refused(which)
{
    if (which == "three")
        radiusdamage((0, 0, 0), 1, 2);
    if (which == "int")
        radiusdamage((0, 0, 0), 1, 2, 3, 0);
    if (which == "string")
        radiusdamage((0, 0, 0), "x", "100", 3);
}
