// Helicopters and planes. Ann's "sessionteam" is "axis" (team code 1), Bo's
// "Axis", which is no team (0). A vehicle info file without a header word
// loses its first key; a missing file, and a name that climbs out of the
// mounted data, give the defaults. Angles within a thousandth of a whole
// degree are snapped in the record. The level's default weapon model holds
// the model configstring before 831, so a helicopter of that model has model
// index 0, while "fx_crate", in 831, has index 1. A model error after the spawn leaves
// the entity without a record; freeing twice does nothing the second time,
// and a freed helicopter is no vehicle. A plane's owner goes into the
// team-and-owner map.
// frames: 9
// expect: frame 1
// expect: frame 2
// expect: class script_vehicle model fx_crate origin (1, 2, 3) angles (10.0004, 90.2, -1e-07)
// expect: heli 73 new team_owner 1 model_index 1 spawn_origin 1 2 3 spawn_angles 10.0004 90.2 -0.0000001 angles 10 90.2 0 goal 1 2 3 info_accel 176 info_damage 011111
// expect: frame 3
// expect: heli 74 new owner 1 team_owner 4 model weapon_default spawn_origin 4 5 6 spawn_angles 0 0 0 angles 0 0 0 goal 4 5 6
// expect: frame 4
// expect: heli 75 new team_owner 1 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0
// expect: heli 76 new team_owner 1 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0
// expect: frame 5
// expect: error Owner entity is not a player
// expect: error Owner entity is not a player
// expect: error Owner entity is not a player
// expect: error Owner entity is not a player
// expect: error Owner entity is not a player
// expect: frame 6
// expect: vehicles 4 then 5
// expect: error model 'no_such_model' not precached
// expect: frame 7
// expect: freed
// expect: error entity 73 is not a vehicle
// expect: heli 73 gone
// expect: frame 8
// expect: plane script_model (6, 6, 6)
// expect: plane 79 4
// expect: plane 80 1
// expect: frame 9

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
    if (self getentitynumber() == 0)
        self.sessionteam = "axis";
    else
        self.sessionteam = "Axis";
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

owner_fault(owner)
{
    spawnhelicopter(owner, (0, 0, 0), (0, 0, 0), "heli_test", "fx_crate");
}

unprecached(owner)
{
    spawnhelicopter(owner, (0, 0, 0), (0, 0, 0), "heli_test", "no_such_model");
}

not_a_vehicle(h)
{
    h setspeed(10);
}

vehicle_count()
{
    return getentarray("script_vehicle", "classname").size;
}

run()
{
    wait 0.05;
    ann = getentbynum(0);
    bo = getentbynum(1);
    h = spawnhelicopter(ann, (1, 2, 3), (10.0004, 90.2, -0.0000001), "heli_test", "fx_crate");
    say("class " + h.classname + " model " + h.model + " origin " + h.origin + " angles " + h.angles);
    wait 0.05;
    spawnhelicopter(bo, (4, 5, 6), (0, 0, 0), "heli_noheader", "weapon_default");
    wait 0.05;
    spawnhelicopter(ann, (0, 0, 0), (0, 0, 0), "heli_missing", "fx_crate");
    spawnhelicopter(ann, (0, 0, 0), (0, 0, 0), "../../etc/passwd", "fx_crate");
    wait 0.05;
    level thread owner_fault(newhudelem());
    level thread owner_fault(getentbynum(1022));
    level thread owner_fault(spawn("script_origin", (0, 0, 0)));
    level thread owner_fault(5);
    level thread owner_fault();
    wait 0.05;
    before = vehicle_count();
    level thread unprecached(ann);
    say("vehicles " + before + " then " + vehicle_count());
    wait 0.05;
    h freehelicopter();
    h freehelicopter();
    say("freed");
    level thread not_a_vehicle(h);
    wait 0.05;
    p = spawnplane(bo, "script_model", (5, 5, 5));
    q = spawnplane(ann, "script_model", (6, 6, 6));
    say("plane " + p.classname + " " + q.origin);
}
