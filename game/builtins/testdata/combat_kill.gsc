// A player's damage and death as the gametype deals it: a zero damage
// changes nothing, an overkill stores the health floor and kills once (the
// "death" notify names the world as attacker, as eAttacker is no entity), a
// second hit finds the player dead, and suicide of a dead player does
// nothing.
// frames: 2
// expect: health 50
// expect: after zero 50
// expect: after overkill -999
// expect: after second hit -999
// expect: frame 1
// expect: death by worldspawn
// expect: frame 2
// expect: done
main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
}

connected()
{
    self thread watch_death();
    self.health = 50;
    println("health ", self.health);
    self finishplayerdamage(undefined, undefined, 0, 0, "MOD_RIFLE_BULLET", "none", (0, 0, 0), (0, 0, 1), "none");
    println("after zero ", self.health);
    self finishplayerdamage(undefined, undefined, 1049, 0, "MOD_RIFLE_BULLET", "none", (0, 0, 0), (0, 0, 1), "none");
    println("after overkill ", self.health);
    self finishplayerdamage(undefined, undefined, 10, 0, "MOD_RIFLE_BULLET", "none", (0, 0, 0), (0, 0, 1), "none");
    println("after second hit ", self.health);
    self suicide();
    wait 0.05;
    println("done");
}

watch_death()
{
    self waittill("death", attacker);
    println("death by ", attacker.classname);
}
