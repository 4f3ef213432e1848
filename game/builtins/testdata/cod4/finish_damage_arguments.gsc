// finishPlayerDamage called by a script thread with the arguments a
// gametype might hand it. Damage of 0 or less does nothing; a Float deals
// its whole part; nine arguments give psOffsetTime 0 and an eleventh is
// ignored; a zero direction still counts as a direction (no push, the zero
// vector's direction byte); only "head" in lower case is a head hit; a
// stale attacker still reaches the "damage" notify and the blood events,
// but is no player. With specialty_pistoldeath a fatal hit starts last
// stand, hits in the next 500 ms are ignored and the first fatal hit after
// that kills. Knockback: 0.3 of the damage, times g_knockback / 250 (flag 4
// holds it). A call that fails reports its error and changes nothing.
// cvar: g_knockback 500
// frames: 18
// expect: frame 1
// expect: frame 2
// expect: ignored
// expect: frame 3
// expect: told damage c0 25 by c1
// expect: event 41 kind 2 client 0 parm 0 attacker 1 weapon 2 victim 0 flags 0 at 1 2 3
// expect: event 42 kind 3 client 0 parm 0 attacker 1 weapon 2 victim 0 flags 0 at 1 2 3
// expect: effect 0 25 killed 0 attacker 1 1
// expect: health 0 75
// expect: frame 4
// expect: told damage c0 5 by c1
// expect: event 41 kind 2 client 0 parm 32 attacker 1 weapon 4 victim 0 flags 1 at 4 5 6
// expect: event 42 kind 3 client 0 parm 0 attacker 1 weapon 4 victim 0 flags 0 at 4 5 6
// expect: effect 0 5 killed 0 attacker 1 1
// expect: health 0 70
// expect: frame 5
// expect: told damage c0 10 by entity
// expect: event 41 kind 2 client 0 parm 32 attacker 77 weapon 4 victim 0 flags 0 at 0 0 0
// expect: event 42 kind 3 client 0 parm 0 attacker 77 weapon 4 victim 0 flags 0 at 0 0 0
// expect: effect 0 10 killed 0 attacker 0 77
// expect: knock 0 0 6 0
// expect: health 0 60
// expect: frame 6
// expect: error finishPlayerDamage takes ten arguments
// expect: error expected a number
// expect: error needs an entity receiver
// expect: frame 7
// expect: last stand c1 by c0 100 MOD_RIFLE_BULLET m4_gl_mp (1 0 0) torso_lower 7 0
// expect: guarded
// expect: told damage c1 100 by c0
// expect: event 41 kind 2 client 1 parm 52 attacker 0 weapon 2 victim 0 flags 0 at 0 0 0
// expect: event 42 kind 3 client 1 parm 0 attacker 0 weapon 2 victim 1 flags 0 at 0 0 0
// expect: effect 1 100 killed 0 attacker 1 0
// expect: knock 1 60 0 0
// expect: health 1 0
// expect: frame 8
// expect: frame 9
// expect: frame 10
// expect: frame 11
// expect: frame 12
// expect: frame 13
// expect: frame 14
// expect: frame 15
// expect: frame 16
// expect: frame 17
// expect: killed c1 by c0 100 MOD_RIFLE_BULLET barrett_mp head 0
// expect: told damage c1 100 by c0
// expect: event 41 kind 2 client 1 parm 52 attacker 0 weapon 7 victim 0 flags 3 at 0 0 0
// expect: event 43 kind 3 client 1 parm 0 attacker 0 weapon 7 victim 1 flags 0 at 0 0 0
// expect: effect 1 100 killed 1 attacker 1 0
// expect: knock 1 60 0 0
// expect: frame 18
// expect: error Trying to do damage to a client that is already dead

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

describe(e)
{
    if (!isdefined(e))
        return "undefined";
    if (isdefined(e.tag))
        return e.tag;
    return "entity";
}

CodeCallback_PlayerConnect()
{
    self.tag = "c" + level.joined;
    level.joined = level.joined + 1;
    self.sessionstate = "playing";
    self thread told_damage();
    if (self.tag == "c0")
        level.p0 = self;
    else
    {
        level.p1 = self;
        level thread cases();
    }
}

told_damage()
{
    for (;;)
    {
        self waittill("damage", amount, attacker);
        say("told damage " + self.tag + " " + amount + " by " + describe(attacker));
    }
}

cases()
{
    p0 = level.p0;
    p1 = level.p1;
    wait 0.05;
    p0 finishPlayerDamage(p1, p1, 0, 0, "MOD_RIFLE_BULLET", "m4_gl_mp", (0, 0, 0), (1, 0, 0), "head", 0);
    p0 finishPlayerDamage(p1, p1, -5, 0, "MOD_RIFLE_BULLET", "m4_gl_mp", (0, 0, 0), (1, 0, 0), "head", 0);
    say("ignored");
    wait 0.05;
    p0 finishPlayerDamage(p1, p1, 25.9, 0, "MOD_RIFLE_BULLET", "M4_GL_MP", (1, 2, 3), (0, 0, 0), "Head");
    wait 0.05;
    p0 finishPlayerDamage(p1, p1, 5, 4, "MOD_PISTOL_BULLET", "colt45_mp", (4, 5, 6), (0, 1, 0), "head", 40, "extra");
    wait 0.05;
    gone = spawn("script_origin", (0, 0, 0));
    gone delete();
    p0 finishPlayerDamage(gone, gone, 10, 0, "MOD_PISTOL_BULLET", "colt45_mp", (0, 0, 0), (0, 3, 0), "torso_upper");
    wait 0.05;
    level thread too_few(p0);
    level thread not_a_number(p0);
    level thread not_an_entity();
    wait 0.05;
    p1 setperk("specialty_pistoldeath");
    p1 finishPlayerDamage(p0, p0, 100, 0, "MOD_RIFLE_BULLET", "m4_gl_mp", (0, 0, 0), (1, 0, 0), "torso_lower", 7);
    p1 finishPlayerDamage(p0, p0, 100, 0, "MOD_RIFLE_BULLET", "m4_gl_mp", (0, 0, 0), (1, 0, 0), "torso_lower", 7);
    say("guarded");
    wait 0.5;
    p1 finishPlayerDamage(p0, p0, 100, 0, "MOD_RIFLE_BULLET", "barrett_mp", (0, 0, 0), (1, 0, 0), "head", 0);
    wait 0.05;
    level thread already_dead(p1);
}

too_few(p)
{
    p finishPlayerDamage(p, p, 5, 0, "MOD_RIFLE_BULLET", "m4_gl_mp", (0, 0, 0), (1, 0, 0));
}

not_a_number(p)
{
    p finishPlayerDamage(p, p, "ten", 0, "MOD_RIFLE_BULLET", "m4_gl_mp", (0, 0, 0), (1, 0, 0), "head");
}

not_an_entity()
{
    level finishPlayerDamage(undefined, undefined, 5, 0, "MOD_RIFLE_BULLET", "m4_gl_mp", (0, 0, 0), (1, 0, 0), "head");
}

already_dead(p)
{
    p finishPlayerDamage(p, p, 5, 0, "MOD_RIFLE_BULLET", "m4_gl_mp", (0, 0, 0), (1, 0, 0), "head");
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, psOffsetTime)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, psOffsetTime, deathAnimDuration)
{
    say("killed " + self.tag + " by " + describe(eAttacker) + " " + iDamage + " " + sMeansOfDeath + " " + sWeapon + " " + sHitLoc + " " + psOffsetTime);
}

CodeCallback_PlayerLastStand(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, psOffsetTime, deathAnimDuration)
{
    say("last stand " + self.tag + " by " + describe(eAttacker) + " " + iDamage + " " + sMeansOfDeath + " " + sWeapon + " (" + vDir[0] + " " + vDir[1] + " " + vDir[2] + ") " + sHitLoc + " " + psOffsetTime + " " + deathAnimDuration);
}
