// suicide and clonePlayer called by a script thread. A suicide kills at
// once: the damage effect names the player as his own attacker, "death"
// comes with the player himself, and the kill callback gets the player
// twice, 100000, "MOD_SUICIDE", "none", no direction, "none", then
// psOffsetTime 0 and the death animation's duration (0: the player has no
// candidates). A second suicide of the dead player does nothing. Clones
// take consecutive body-queue entities; a duration that is no number is no
// error. A call on something that is no player fails.
// frames: 4
// expect: frame 1
// expect: frame 2
// expect: killed c0 inflictor c0 by c0 100000 MOD_SUICIDE none undefined none 0 0
// expect: death c0 by c0
// expect: effect 0 0 killed 1 attacker 1 0
// expect: health 0 0
// expect: frame 3
// expect: again undefined
// expect: clone 64 undefined
// expect: clone 65
// expect: clone 66
// expect: frame 4
// expect: error that entity is not a player
// expect: error needs an entity receiver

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
    self thread told_death();
    if (self.tag == "c0")
        level.p0 = self;
    else
    {
        level.p1 = self;
        level thread cases();
    }
}

told_death()
{
    self waittill("death", by);
    say("death " + self.tag + " by " + describe(by));
}

cases()
{
    p0 = level.p0;
    p1 = level.p1;
    wait 0.05;
    p0 suicide();
    wait 0.05;
    again = p0 suicide();
    say("again " + describe(again));
    body = p1 clonePlayer("x");
    say("clone " + body getentitynumber() + " " + describe(body.tag));
    body = p1 clonePlayer(2.7);
    say("clone " + body getentitynumber());
    body = p0 clonePlayer();
    say("clone " + body getentitynumber());
    wait 0.05;
    level thread not_a_player();
    level thread not_an_entity();
}

not_a_player()
{
    thing = spawn("script_origin", (0, 0, 0));
    thing suicide();
}

not_an_entity()
{
    level clonePlayer();
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, psOffsetTime)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, psOffsetTime, deathAnimDuration)
{
    dir = "undefined";
    if (isdefined(vDir))
        dir = "defined";
    say("killed " + self.tag + " inflictor " + describe(eInflictor) + " by " + describe(eAttacker) + " " + iDamage + " " + sMeansOfDeath + " " + sWeapon + " " + dir + " " + sHitLoc + " " + psOffsetTime + " " + deathAnimDuration);
}

CodeCallback_PlayerLastStand(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, psOffsetTime, deathAnimDuration)
{
}
