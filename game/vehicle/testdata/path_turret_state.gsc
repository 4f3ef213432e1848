// The path, speed, turret and state methods: fixed failure texts in the
// order of their checks, the speed in miles per hour, jolts, the turret's
// health test (the fire methods share it) and the wheel names by vehicle
// type.
// frames: 2
main()
{
    level thread run();
}

run()
{
    jeep = getent("jeep", "targetname");
    tank = getent("tank", "targetname");
    art = getent("art", "targetname");
    prop = getent("prop", "targetname");
    println("vehicles ", getnumvehicles());
    jeep attachpath(prop);
    jeep attachpath();
    jeep setswitchnode(5);
    prop attachpath(prop);
    level attachpath(prop);
    jeep startpath();
    jeep setspeed(10, 5);
    println("setspeed changes nothing ", jeep.origin);
    jeep setspeed(-1, 5);
    jeep setspeed(10);
    jeep setspeed(10, -1);
    jeep resumespeed(-2);
    jeep setwaitspeed(-2);
    jeep.speed = 176;
    println("mph ", jeep getspeedmph());
    jeep joltbody((0, 0, 0), 5, 1.5);
    jeep joltbody((0, 0, 0), 5, 0.5, -1);
    jeep joltbody((0, 0, 0), 5, 0.5, 2);
    jeep joltbody(5, 5);
    jeep setturrettargetvec((1, 2, 3));
    jeep clearturrettarget();
    jeep firegunner();
    jeep.health = 100;
    jeep setturrettargetvec((1, 2, 3));
    jeep setturrettargetent((1, 2, 3));
    jeep isturretready();
    jeep fireturret();
    jeep firealtturret();
    println("fired");
    println("wheel ", jeep getwheelsurface("back_right"));
    jeep getwheelsurface("middle_left");
    jeep getwheelsurface("Front_left");
    art getwheelsurface("front_left");
    println("tank wheel ", tank getwheelsurface("middle_left"));
    tank getwheelsurface();
    println("owner ", isdefined(jeep getvehicleowner()));
    jeep makevehicleunusable();
    jeep makevehicleusable();
    println("heat ", jeep getaltheat(), " ", jeep getgunneroverheating());
    wait 0.05;
    println("done");
}
// expect: dm main self level
// expect: vehicles 3
// expect: error Custom("Not a vehicle node")
// expect: error BadType("not an entity")
// expect: error BadType("not an entity")
// expect: error Custom("entity is not a script_vehicle")
// expect: error BadType("needs an entity receiver")
// expect: error Custom("Can't start path on a vehicle that hasn't been attached")
// expect: setspeed changes nothing (0.00, 0.00, 16.00)
// expect: error Custom("Cannot set negative speed on vehicle")
// expect: error BadType("vehicle speeds take a number")
// expect: error Custom("Cannot set negative acceleration on vehicle")
// expect: error Custom("Cannot set negative acceleration on vehicle")
// expect: error Custom("Cannot have a negative wait speed on a vehicle")
// expect: mph 10
// expect: error Custom("speed fraction must be from 0 to 1")
// expect: error Custom("deceleration must be positive")
// expect: error BadType("joltBody takes a point and a force")
// expect: error Custom("Vehicle must have health to control the turret")
// expect: error Custom("Vehicle must have health to control the turret")
// expect: error BadType("setTurretTargetEnt takes an entity")
// expect: error Custom("Vehicle is not player driven")
// expect: fired
// expect: wheel none
// expect: error Custom("Vehicle has no middle wheels")
// expect: error Custom("Valid wheel names are: [front_left, front_right, back_left, back_right, middle_left, middle_right]")
// expect: error Custom("Vehicle type [art_test] has no wheels")
// expect: tank wheel none
// expect: error BadType("getWheelSurface takes a wheel name")
// expect: owner 0
// expect: heat 0 0
// expect: startgametype self undefined
// expect: frame 1
// expect: frame 2
// expect: done
