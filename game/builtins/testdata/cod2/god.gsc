// A player in god mode takes no health damage and gets no notify; the
// record holds the full damage with yaw 0.
// frames: 1
// flags: 1
// expect: health 100
// expect: damage 0 250 0 0
// expect: frame 1
// expect: slots 0 0 0 0 0 0 0 0
// expect: cs 7 defaultweapon_mp
// expect: cs 8 300000000000000000000000000000000

main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
}

connected()
{
    self thread damaged();
    self.health = 100;
    self finishplayerdamage(undefined, undefined, 250, 4, "MOD_RIFLE_BULLET", "none", (0, 0, 0), (0, 3, 4), "head", 0);
    println("health ", self.health);
}

damaged()
{
    self waittill("damage", amount);
    println("damage notify ", amount);
}
