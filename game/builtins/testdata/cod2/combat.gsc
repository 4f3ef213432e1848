// CoD2 damage through the gametype's own calls: no damage, a hit from the
// world, a kill whose callback gets the two CoD2 integers, then `int` and
// the team score command; a dead player hit again, eight arguments, the
// obituary codes and a trace given a text for hitCharacters.
// frames: 0
// expect: connected
// expect: health 70
// expect: killed 1022 1022 100 MOD_RIFLE_BULLET none head 40 0 0
// expect: int -2147483648 12 -3
// expect: dead health -999
// expect: error finishPlayerDamage takes ten arguments
// expect: error bulletTracePassed takes a start, an end, hitCharacters and ignoreEnt
// expect: cmd all 72 5
// expect: damage 0 30 0 0
// expect: damage 0 100 0 1
// expect: damage 0 1500 0 0
// expect: temp 201 1 0 1022
// expect: temp 201 135 0 0
// expect: temp 201 0 0 0
// expect: slots 0 0 0 0 0 0 0 0
// expect: cs 7 defaultweapon_mp
// expect: cs 8 300000000000000000000000000000000

main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
}

connected()
{
    println("connected");
    self.health = 100;
    self finishplayerdamage(undefined, undefined, 0, 0, "MOD_RIFLE_BULLET", "none", (0, 0, 0), (0, 0, 1), "head", 0);
    self finishplayerdamage(undefined, undefined, 30, 0, "MOD_RIFLE_BULLET", "none", (0, 0, 0), (0, 0, 1), "head");
    println("health ", self.health);
    self finishplayerdamage(undefined, "world", 100, 0, "MOD_RIFLE_BULLET", "none", (0, 0, 0), (0, 0, 1), "head", 40);
    println("int ", int(2147483648.0), " ", int("12abc"), " ", int(-3.9));
    setteamscore("allies", 5);
    self.health = 0;
    self finishplayerdamage(undefined, undefined, 1500, 0, "MOD_RIFLE_BULLET", "none", (0, 0, 0), (0, 0, 1), "head");
    println("dead health ", self.health);
    self thread eight_arguments();
    obituary(self, "world", "defaultweapon_mp", "MOD_UNLISTED");
    obituary(self, self, "defaultweapon_mp", "MOD_MELEE");
    obituary(self, self, "unknown_mp", "MOD_UNLISTED");
    thread trace_with_text();
}

eight_arguments()
{
    self finishplayerdamage(undefined, undefined, 30, 0, "MOD_RIFLE_BULLET", "none", (0, 0, 0), (0, 0, 1));
}

trace_with_text()
{
    bullettracepassed((0, 0, 0), (1, 0, 0), "1", undefined);
}
