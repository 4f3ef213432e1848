// The weapon builtins on two players. A new weapon sends J "1" (after the
// C command when it became the offhand weapon); an owned one sends nothing.
// Names are found with ASCII case ignored. Clip counts are limited to the
// clip size, a clip-only weapon's stock is its clip, and ownership plays no
// part in setting either. The switch and spawn weapon send the a command.
// A model index is taken only as an Int the weapon's model mask accepts.
// A weapon owned without ammunition is taken by dropitem, which gives
// nothing back. Faults end their own threads.
// frames: 4
// expect: frame 1
// expect: frame 2
// expect: has 1 0
// expect: class none
// expect: clip 30 stock 90
// expect: clip 0
// expect: clip 30
// expect: colt 5 c4 4
// expect: list
// expect: list m4_gl_mp gl_m4_mp frag_grenade_mp
// expect: switch 1 0
// expect: offhand frag_grenade_mp smoke flash
// expect: defs 30 180 120 1 primary gl_m4_mp none pistol rocketlauncher
// expect: max 180
// expect: taken 0 0
// expect: drop undefined 0
// expect: item undefined
// expect: command 0 J "1"
// expect: command 0 C 5
// expect: command 0 J "1"
// expect: command 0 a 2
// expect: command 0 a 2
// expect: command 0 J "1"
// expect: command 0 J "1"
// expect: command 1 J "1"
// expect: command 1 J "1"
// expect: command 1 J "1"
// expect: model 1 4 2
// expect: frame 3
// expect: error Invalid slot (0) given, expecting 1 - 4\n
// expect: error Invalid slot (5) given, expecting 1 - 4\n
// expect: error unknown weapon 'x'
// expect: error Must specify either 'smoke' or 'flash' class to set secondary offhand to.\n
// expect: error Ammo count must not be negative
// expect: error Value out of range.  Allowed values: 0 to 2
// expect: frame 4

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
    if (self.tag == "c0")
        level.p0 = self;
    else
    {
        level.p1 = self;
        level thread cases();
    }
}

names(list)
{
    text = "list";
    for (i = 0; i < list.size; i++)
        text = text + " " + list[i];
    return text;
}

cases()
{
    p0 = level.p0;
    p1 = level.p1;
    wait 0.05;
    p0 giveweapon("M4_GL_MP");
    p0 giveweapon("m4_gl_mp");
    say("has " + p0 hasweapon("M4_gl_mp") + " " + p0 hasweapon("colt45_mp"));
    p0 giveweapon("frag_grenade_mp");
    p0 giveweapon("nothing");
    say("class " + weaponclass("x"));
    say("clip " + p0 getweaponammoclip("m4_gl_mp") + " stock " + p0 getweaponammostock("m4_gl_mp"));
    p0 setweaponammoclip("m4_gl_mp", -3);
    say("clip " + p0 getweaponammoclip("m4_gl_mp"));
    p0 setweaponammoclip("m4_gl_mp", 99);
    say("clip " + p0 getweaponammoclip("m4_gl_mp"));
    p0 setweaponammoclip("colt45_mp", 5);
    p0 setweaponammostock("c4_mp", 9);
    say("colt " + p0 getweaponammoclip("colt45_mp") + " c4 " + p0 getweaponammostock("c4_mp"));
    say(names(p1 getweaponslist()));
    say(names(p0 getweaponslist()));
    say("switch " + p0 switchtoweapon("m4_gl_mp") + " " + p1 switchtoweapon("m4_gl_mp"));
    p0 setspawnweapon("m4_gl_mp");
    p0 setactionslot(1.9, "NightVision");
    p0 setactionslot(2, "weapon", "m4_gl_mp");
    p0 setactionslot(3, "");
    first = p0 getoffhandsecondaryclass();
    p0 setoffhandsecondaryclass("flash");
    say("offhand " + p0 getcurrentoffhand() + " " + first + " " + p0 getoffhandsecondaryclass());
    say("defs " + weaponclipsize("m4_gl_mp") + " " + weaponmaxammo("m4_gl_mp") + " " + weaponstartammo("m4_gl_mp") + " " + isweaponcliponly("c4_mp") + " " + weaponinventorytype("frag_grenade_mp") + " " + weaponaltweaponname("m4_gl_mp") + " " + weaponaltweaponname("colt45_mp") + " " + weaponclass("colt45_mp") + " " + weaponclass("gl_m4_mp"));
    p0 setweaponammostock("m4_gl_mp", 10);
    p0 givemaxammo("m4_gl_mp");
    say("max " + p0 getweaponammostock("m4_gl_mp"));
    p0 takeweapon("m4_gl_mp");
    say("taken " + p0 hasweapon("m4_gl_mp") + " " + p0 hasweapon("gl_m4_mp"));
    p0 giveweapon("colt45_mp", 20);
    p0 giveweapon("barrett_mp", 2.0);
    p1 giveweapon("colt45_mp", 2);
    p1 giveweapon("barrett_mp", 2);
    p1 giveweapon("c4_mp");
    p1 setweaponammostock("c4_mp", 0);
    dropped = p1 dropitem("c4_mp");
    text = "undefined";
    if (isdefined(dropped))
        text = "entity";
    say("drop " + text + " " + p1 hasweapon("c4_mp"));
    item = p0 itemweaponsetammo(1, 1);
    text = "undefined";
    if (isdefined(item))
        text = "defined";
    say("item " + text);
    wait 0.05;
    level.p0 thread slot(0);
    level.p0 thread slot(5);
    level thread unknown_clip();
    level.p0 thread smoke_class();
    level.p0 thread negative_ammo();
    level.p0 thread bad_mode();
}

slot(n)
{
    self setactionslot(n, "nightvision");
}

unknown_clip()
{
    weaponclipsize("x");
}

smoke_class()
{
    self setoffhandsecondaryclass("Smoke");
}

negative_ammo()
{
    self itemweaponsetammo(1, -1);
}

bad_mode()
{
    self itemweaponsetammo(1, 1, 2);
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, psOffsetTime)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, psOffsetTime, deathAnimDuration)
{
}

CodeCallback_PlayerLastStand(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, psOffsetTime, deathAnimDuration)
{
}
