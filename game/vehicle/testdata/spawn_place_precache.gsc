// Precaching a vehicle type, duplicating a vehicle from its spawn pairs,
// the dismount spot (none is ever free yet, so the vehicle's origin),
// taking it out of the world and back, the room test and freeing.
// frames: 2
main()
{
    level thread run();
}

run()
{
    jeep = getent("jeep", "targetname");
    prop = getent("prop", "targetname");
    precachevehicle("JEEP_Test");
    precachevehicle("Nothing_Here");
    precachevehicle(5);
    prop spawnduplicate();
    dup = jeep spawnduplicate();
    println("dup ", dup.classname, " ", dup.vehicletype, " ", dup.origin, " ", dup != jeep, " ", getnumvehicles());
    println("verify ", jeep verifyposition(), " ", prop verifyposition());
    println("dismount ", jeep getdismountspot());
    prop getdismountspot();
    dup unlinkfromworld();
    println("verify unlinked ", jeep verifyposition(), " ", getnumvehicles());
    dup linkintoworld();
    println("verify linked ", jeep verifyposition());
    prop unlinkfromworld();
    prop linkintoworld();
    dup freevehicle();
    println("freed ", getnumvehicles());
    wait 0.05;
    precachevehicle(5);
    println("done");
}
// expect: dm main self level
// expect: error Custom("Cannot find vehicle info for [Nothing_Here]")
// expect: error BadType("precacheVehicle takes a vehicle type")
// expect: error Custom("spawnduplicate: entity has no spawn vars")
// expect: dup script_vehicle jeep_test (0.00, 0.00, 16.00) 1 4
// expect: verify 0 1
// expect: dismount (0.00, 0.00, 16.00)
// expect: error Custom("entity is not a script_vehicle")
// expect: verify unlinked 1 4
// expect: verify linked 0
// expect: freed 3
// expect: startgametype self undefined
// expect: frame 1
// expect: frame 2
// expect: error Custom("precacheVehicle must be called before any wait statements in the level script")
// expect: done
