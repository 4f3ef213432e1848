// CoD2 team and player rows: the team score command and its read-back, the
// scores sent to one player, the in-game menu closed, a GUID and clan
// queries a dedicated server answers with nothing, and the weapons
// disabled through a client op.
// frames: 0
// expect: scores 4 9
// expect: guid 0 clan [] 0
// expect: ads 0
// expect: error USAGE: self getGuid()
// expect: cmd all 71 4
// expect: cmd all 72 9
// expect: cmd 0 H 9
// expect: cmd 0 G 4
// expect: cmd 0 K
// expect: slots 0 0 0 0 0 0 0 0
// expect: cs 7 defaultweapon_mp
// expect: cs 8 300000000000000000000000000000000
main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
}

connected()
{
    setteamscore("axis", 4);
    setteamscore("allies", 9);
    println("scores ", getteamscore("axis"), " ", getteamscore("allies"));
    self updatescores();
    self closeingamemenu();
    println("guid ", self getguid(), " clan [", self getclanname(), "] ", self getclanid());
    println("ads ", self playerads());
    self disableweapon();
    self freezecontrols(false);
    self getguid(1);
}
