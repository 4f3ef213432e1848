// The shared client builtins on two UO players: the menu letter, the bold
// print once per live player as a function and to the receiver as a
// method, the GUID query, freezecontrols checking only its argument, the
// weapons toggle and the view kick queued as client ops (kinds 6 and 7; no
// upper limit on the force), and rewindfx in milliseconds, whose product
// wraps in 32 bits (2147484 seconds). Then the refusals.
// frames: 2
// expect: guid 0 0
// expect: cmd 1 u
// expect: cmd 0 g "to 'all'"
// expect: cmd 1 g "to 'all'"
// expect: cmd 1 g "bo \x14only"
// expect: cmd 1 F 1000
// expect: cmd 1 F -2147483296
// expect: op 1 6 1
// expect: op 1 6 0
// expect: op 1 7 200
// expect: frame 1
// expect: frame 2
// expect: error cannot cast a string to bool
// expect: error viewkick: damage -1 < 0\n
// expect: error USAGE: self getGuid()
// expect: error rewindfx takes a time
// expect: error needs an entity receiver

main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
}

connected()
{
    if (self getentitynumber() == 0)
    {
        level.ann = self;
        return;
    }
    println("guid ", self getguid(), " ", level.ann getguid());
    self closemenu();
    iprintlnbold("to \"all\"");
    self iprintlnbold("bo ", "only");
    self freezecontrols(1);
    rewindfx(self, 1.5);
    rewindfx(self, 2147484);
    self disableweapon();
    self enableweapon();
    self viewkick(200, (1, 2, 3));
    level.bo = self;
    level thread refusals();
}

refusals()
{
    wait 0.05;
    level.bo thread string_truth();
    level.bo thread negative_kick();
    level.bo thread guid_argument();
    thread rewind_text(level.bo);
    thread bold_on_level();
}

string_truth()
{
    self freezecontrols("1");
}

negative_kick()
{
    self viewkick(-1, (0, 0, 0));
}

guid_argument()
{
    self getguid(1);
}

rewind_text(player)
{
    rewindfx(player, "1");
}

bold_on_level()
{
    level iprintlnbold("x");
}
