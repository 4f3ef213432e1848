// A demigod player hit for more than its health stops at 1 and is not
// killed; the "damage" notify and the record carry what it lost.
// frames: 1
// flags: 2
// expect: health 1
// expect: damage 0 99 0 0
// expect: frame 1
// expect: damage notify 99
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
    self finishplayerdamage(undefined, undefined, 500, 0, "MOD_RIFLE_BULLET", "none", (0, 0, 0), (0, 0, 1), "head", 0);
    println("health ", self.health);
}

damaged()
{
    self waittill("damage", amount);
    println("damage notify ", amount);
}
