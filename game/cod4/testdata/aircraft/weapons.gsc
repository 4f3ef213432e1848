// The helicopter weapon and turret methods. A helicopter whose vehicle info
// names no turret weapon cannot fire until setVehWeapon arms it; a bullet
// weapon's shot returns nothing, a projectile weapon's a new "rocket"
// entity that the shot names. Tags are queued lower-cased; a target that is
// not an entity and an offset that is not a vector are left out.
// frames: 10
// expect: frame 1
// expect: frame 2
// expect: error Invalid weapon specified
// expect: heli 73 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0 info_accel 176 info_damage 011111
// expect: heli 74 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0 weapon 2 info_turret 80/120/120/40/120
// expect: frame 3
// expect: bullet 0
// expect: error fireWeapon takes a tag
// expect: shot 74 tag none target none missile none weapon 2 offset 0 0 0
// expect: shot 74 tag tag_flash target 1 missile none weapon 2 offset 1 2 3
// expect: shot 74 tag tag_left target none missile none weapon 2 offset 0 0 0
// expect: frame 4
// expect: rocket rocket 76
// expect: heli 75 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0 weapon 3
// expect: shot 75 tag tag_barrel target none missile 76 weapon 3 offset 0 0 0
// expect: frame 5
// expect: error Invalid weapon specified
// expect: heli 74 weapon 0
// expect: frame 6
// expect: error setVehWeapon takes a weapon
// expect: heli 74 weapon 3
// expect: frame 7
// expect: heli 74 turret 0/0 0 0/1
// expect: frame 8
// expect: heli 74 turret 2/0 0 0/1
// expect: frame 9
// expect: error setTurretTargetEnt takes an offset
// expect: error setTurretTargetEnt takes an entity
// expect: heli 74 turret 1/7 8 9/1
// expect: frame 10
// expect: heli 74 turret 0/0 0 64/1

SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
    precachemodel("fx_crate");
    level thread run();
}

CodeCallback_PlayerConnect()
{
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j)
{
}

CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j)
{
}

say(text)
{
    setdvar("said", getdvar("said") + text + ";");
}

fire(a, b, c)
{
    if (isdefined(c))
        return self fireweapon(a, b, c);
    if (isdefined(a))
        return self fireweapon(a);
    return self fireweapon();
}

try_fire()
{
    self fireweapon();
}

bad_tag()
{
    self fireweapon(5);
}

bad_weapon()
{
    self setvehweapon(3);
}

bad_offset(e)
{
    self setturrettargetent(e, 5);
}

bad_target()
{
    self setturrettargetent((1, 2, 3));
}

run()
{
    wait 0.05;
    ann = getentbynum(0);
    bo = getentbynum(1);
    plain = spawnhelicopter(ann, (0, 0, 0), (0, 0, 0), "heli_test", "fx_crate");
    plain thread try_fire();
    armed = spawnhelicopter(ann, (0, 0, 0), (0, 0, 0), "heli_armed", "fx_crate");
    wait 0.05;
    r = armed fire();
    say("bullet " + isdefined(r));
    armed fire("Tag_Flash", bo, (1, 2, 3));
    armed fire("tag_left", 5, "up");
    armed thread bad_tag();
    wait 0.05;
    rocketeer = spawnhelicopter(ann, (0, 0, 0), (0, 0, 0), "heli_rocket", "fx_crate");
    r = rocketeer fire("TAG_BARREL");
    say("rocket " + r.classname + " " + r getentitynumber());
    wait 0.05;
    armed setvehweapon("no_such_weapon");
    armed thread try_fire();
    wait 0.05;
    armed setvehweapon("GL_M4_MP");
    armed thread bad_weapon();
    wait 0.05;
    armed setturrettargetent(bo);
    wait 0.05;
    armed clearturrettarget();
    wait 0.05;
    armed setturrettargetvec((7, 8, 9));
    armed thread bad_offset(bo);
    armed thread bad_target();
    wait 0.05;
    armed setturrettargetent(bo, (0, 0, 64));
}
