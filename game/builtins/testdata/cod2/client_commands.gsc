// The shared client command and control builtins on a CoD2 player: the menu
// letters, the team scores in allies-then-axis order, the GUID query, and the controls whose effect is left to the game frame:
// freezecontrols only checks its argument, the weapons toggle and the view
// kick (no upper limit on the force) queue nothing the driver prints here,
// and a second ping restarts the first. Then the refusals, the
// menu on the level object among them.
// frames: 2
// expect: guid 0
// expect: frozen
// expect: cmd 0 u
// expect: cmd 0 K
// expect: cmd 0 H 0
// expect: cmd 0 G 0
// expect: frame 1
// expect: frame 2
// expect: error freezeControls takes a boolean
// expect: error cannot cast a string to bool
// expect: error viewkick: damage -1 < 0\n
// expect: error USAGE: <player> viewkick <force 0-127> <source position>\n
// expect: error USAGE: self getGuid()
// expect: error needs an entity receiver
// expect: slots 0 0 0 0 0 0 0 0
// expect: cs 7 defaultweapon_mp
// expect: cs 8 300000000000000000000000000000000

main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
}

connected()
{
    self closemenu();
    self closeingamemenu();
    self updatescores();
    println("guid ", self getguid());
    self freezecontrols(1);
    self freezecontrols(true);
    println("frozen");
    self disableweapon();
    self enableweapon();
    self viewkick(200, (1, 2, 3));
    self pingplayer();
    self pingplayer();
    level.player = self;
    level thread refusals();
}

refusals()
{
    wait 0.05;
    level.player thread no_truth();
    level.player thread string_truth();
    level.player thread negative_kick();
    level.player thread kick_without_source();
    level.player thread guid_argument();
    thread menu_on_level();
}

no_truth()
{
    self freezecontrols();
}

string_truth()
{
    self freezecontrols("1");
}

negative_kick()
{
    self viewkick(-1, (0, 0, 0));
}

kick_without_source()
{
    self viewkick(5);
}

guid_argument()
{
    self getguid(1);
}

menu_on_level()
{
    level closemenu();
}
