// The weapon slots of a spawned CoD2 player through the slot builtins: an
// empty slot answers "none"; a given weapon is read back from the slot the
// give put it in and by the current weapon; the slot ammo setters reach the
// stock and the clip of the slot's weapon (capped at its maximum and clip
// size), an empty slot's setters queue nothing; a weapon set into a slot
// replaces the one there, and "none" empties it.
// frames: 0
// expect: empty none none
// expect: given rifle_mp smg_mp none
// expect: emptied none
// expect: set smg_mp none
// expect: cmd 0 I "1"
// expect: cmd 0 I "1"
// expect: cmd 0 a 2
// expect: ammo 0 0 2 30
// expect: ammo 0 1 2 60
// expect: ammo 0 0 2 30
// expect: ammo 0 1 2 30
// expect: ammo 0 0 3 20
// expect: ammo 0 1 3 40
// expect: ammo 0 0 3 20
// expect: ammo 0 1 3 20
// expect: ammo 0 1 2 7
// expect: ammo 0 0 2 3
// expect: ammo 0 1 3 80
// expect: ammo 0 0 3 20
// expect: slots 0 3 0 0 0 0 0 0
// expect: cs 7 defaultweapon_mp rifle_mp smg_mp
// expect: cs 8 f00000000000000000000000000000000

main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
    precacheitem("rifle_mp");
    precacheitem("smg_mp");
}

connected()
{
    println("empty ", self getweaponslotweapon("primary"), " ", self getweaponslotweapon("primaryb"));
    self giveweapon("rifle_mp");
    self giveweapon("smg_mp");
    self switchtoweapon("rifle_mp");
    println("given ", self getweaponslotweapon("primary"), " ", self getweaponslotweapon("primaryb"), " ",
        self getweaponslotweapon("pistol"));
    self setweaponslotammo("primary", 7);
    self setweaponslotclipammo("primary", 3);
    self setweaponslotammo("primaryb", 100000);
    self setweaponslotclipammo("primaryb", 100000);
    self setweaponslotammo("pistol", 5);
    self setweaponslotweapon("primaryb", "none");
    println("emptied ", self getweaponslotweapon("primaryb"));
    self setweaponslotweapon("primary", "smg_mp");
    println("set ", self getweaponslotweapon("primary"), " ", self getweaponslotweapon("primaryb"));
}
