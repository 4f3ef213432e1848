// The spawn method on a level without a collision world: a playing spawn
// stands where it was asked, faces the asked yaw with pitch and roll 0,
// clears the player's ammunition and queues one spawn for the frame; an
// intermission spawn keeps the asked angles, and so does a spectator's.
// Placement builtins queue their client ops.
// frames: 2
// expect: playing player (10.00, 20.00, 30.00)
// expect: ammo 0 2 0 0
// expect: spawn 0 0 10 20 30 90
// expect: frame 1
// expect: frame 2
// expect: intermission (1.00, 2.00, 3.00)
// expect: spectator (4.00, 5.00, 6.00)
// expect: placed (100.00, 200.00, 301.00)
// expect: ammo 0 2 0 0
// expect: ammo 0 2 0 0
// expect: op 0 3 100 200 301
// expect: op 0 4 0 60 0
// expect: spawn 0 2 1 2 3 90
// expect: spawn 0 1 4 5 6 45
main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
}

connected()
{
    self.sessionstate = "playing";
    self spawn((10, 20, 30), (15, 90, 5));
    println("playing ", self.classname, " ", self.origin);
    wait 0.05;
    self.sessionstate = "intermission";
    self spawn((1, 2, 3), (15, 90, 5));
    println("intermission ", self.origin);
    self.sessionstate = "spectator";
    self spawn((4, 5, 6), (0, 45, 0));
    println("spectator ", self.origin);
    self setorigin((100, 200, 300));
    self setplayerangles((0, 60, 0));
    println("placed ", self.origin);
}
