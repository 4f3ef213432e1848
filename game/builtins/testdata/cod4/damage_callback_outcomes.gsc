// Hits on client 0 go through the gametype's damage callback, which hands
// each on to finishPlayerDamage unchanged: a pistol head shot scaled by its
// head multiplier (40 x 1.5), a large-calibre rifle hit whose victim event
// is the large impact, a grenade splash on the gun (one point) and a rifle
// hit equal to the health left, which kills. Bullet hits send the two blood
// events, the first to everyone but the victim with the direction byte and
// the head and killed flags, the second to the victim alone; the body is
// knocked back by 0.3 of the damage, times 1000 / 250.
// frames: 5
// hit: 1 0 1 4 40 MOD_PISTOL_BULLET 2 0 0 -2
// hit: 2 0 1 7 10 MOD_RIFLE_BULLET 4
// hit: 3 0 1 5 40 MOD_GRENADE_SPLASH 18
// hit: 4 0 1 2 29 MOD_RIFLE_BULLET 5
// expect: frame 1
// expect: damage c0 60 MOD_PISTOL_BULLET colt45_mp head 0
// expect: told damage c0 60 by c1
// expect: event 41 kind 2 client 0 parm 84 attacker 1 weapon 4 victim 0 flags 1 at 0 0 0
// expect: event 42 kind 3 client 0 parm 0 attacker 1 weapon 4 victim 0 flags 0 at 0 0 0
// expect: effect 0 60 killed 0 attacker 1 1
// expect: knock 0 0 0 -72
// expect: health 0 40
// expect: frame 2
// expect: damage c0 10 MOD_RIFLE_BULLET barrett_mp torso_upper 0
// expect: told damage c0 10 by c1
// expect: event 41 kind 2 client 0 parm 52 attacker 1 weapon 7 victim 0 flags 0 at 0 0 0
// expect: event 43 kind 3 client 0 parm 0 attacker 1 weapon 7 victim 0 flags 0 at 0 0 0
// expect: effect 0 10 killed 0 attacker 1 1
// expect: knock 0 12 0 0
// expect: health 0 30
// expect: frame 3
// expect: damage c0 1 MOD_GRENADE_SPLASH frag_grenade_mp gun 0
// expect: told damage c0 1 by c1
// expect: effect 0 1 killed 0 attacker 1 1
// expect: health 0 29
// expect: frame 4
// expect: damage c0 29 MOD_RIFLE_BULLET m4_gl_mp torso_lower 0
// expect: killed c0 by c1 29 MOD_RIFLE_BULLET m4_gl_mp torso_lower
// expect: told death c0 by c1
// expect: told damage c0 29 by c1
// expect: event 41 kind 2 client 0 parm 52 attacker 1 weapon 2 victim 0 flags 2 at 0 0 0
// expect: event 42 kind 3 client 0 parm 0 attacker 1 weapon 2 victim 0 flags 0 at 0 0 0
// expect: effect 0 29 killed 1 attacker 1 1
// expect: knock 0 32 0 0
// expect: health 0 0
// expect: frame 5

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
    self.tag = "c" + level.joined;
    level.joined = level.joined + 1;
    self.sessionstate = "playing";
    self thread told_damage();
    self thread told_death();
}

told_damage()
{
    for (;;)
    {
        self waittill("damage", amount, attacker);
        say("told damage " + self.tag + " " + amount + " by " + attacker.tag);
    }
}

told_death()
{
    self waittill("death", attacker);
    say("told death " + self.tag + " by " + attacker.tag);
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, psOffsetTime)
{
    say("damage " + self.tag + " " + iDamage + " " + sMeansOfDeath + " " + sWeapon + " " + sHitLoc + " " + psOffsetTime);
    self finishPlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, psOffsetTime);
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, psOffsetTime, deathAnimDuration)
{
    say("killed " + self.tag + " by " + eAttacker.tag + " " + iDamage + " " + sMeansOfDeath + " " + sWeapon + " " + sHitLoc);
}

CodeCallback_PlayerLastStand(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, psOffsetTime, deathAnimDuration)
{
    say("last stand " + self.tag);
}
