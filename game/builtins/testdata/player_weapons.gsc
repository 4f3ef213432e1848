// A connecting player gets a rifle (with its alternate launcher), refills
// it, switches to it, sets its stock below zero and past its limit, loses
// it with its alternate and ends with nothing. Each change of a count
// queues one ammunition change; a switch to a held weapon queues "a <index>".
// frames: 2
// expect: connect ann
// expect: primary rifle_mp
// expect: switch held 1
// expect: switch unheld 0
// expect: primary after take none
// expect: current none
// expect: cmd 0 a 1
// expect: ammo 0 0 1 5
// expect: ammo 0 1 1 20
// expect: ammo 0 0 1 5
// expect: ammo 0 1 1 20
// expect: ammo 0 1 1 0
// expect: ammo 0 1 1 60
// expect: ammo 0 1 2 0
// expect: ammo 0 0 2 0
// expect: ammo 0 2 0 0
// expect: frame 1
// expect: frame 2
// expect: after wait
main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
}

connected()
{
    println("connect ", self.name);
    self giveweapon("rifle_mp");
    println("primary ", self getweaponslotweapon("primary"));
    self giveweapon("rifle_mp");
    println("switch held ", self switchtoweapon("rifle_mp"));
    println("switch unheld ", self switchtoweapon("bar_mp"));
    self setweaponslotammo("primary", -5);
    self setweaponslotammo("primary", 100000);
    self takeweapon("launcher_mp");
    println("primary after take ", self getweaponslotweapon("primary"));
    self takeallweapons();
    println("current ", self getcurrentweapon());
    wait 0.05;
    println("after wait");
}
