// Three players stand 40 units behind three turrets that the scripts spawn
// with spawnturret and give their models: p0's and p2's model has a flash
// tag, p1's has none. Their use key mounts the turret the cursor hint shows
// (each hears "trigger" on his turret), locks the view and clamps it to the
// turret's arcs; p2 has a grenade cooking in his hand, so his use does
// nothing at all. Holding attack fires every second frame (fire time
// 100 ms): p0's shots leave from the flash point, p1's turret only
// announces its shots (event 38). The use key again takes p0 off.
// clients: 3
// buttons: 6 6 0 32
// buttons: 6 6 1 32
// buttons: 6 6 2 32
// grenade: 6 2 1500
// buttons: 8 12 0 1
// buttons: 8 12 1 1
// buttons: 13 13 0 32
// frames: 14
// expect: turret 73 turret_fixture
// expect: turret 74 turret_bare
// expect: turret 75 turret_fixture
// expect: frame 1
// expect: client 0 cursorHint 6
// expect: client 0 cursorHintEntIndex 73
// expect: client 1 cursorHint 6
// expect: client 1 cursorHintEntIndex 74
// expect: client 2 cursorHint 6
// expect: client 2 cursorHintEntIndex 75
// expect: frame 2
// expect: frame 3
// expect: frame 4
// expect: frame 5
// expect: frame 6
// expect: trigger 74 by 1
// expect: trigger 73 by 0
// expect: client 0 cursorHintEntIndex 1023
// expect: client 0 viewlocked 1
// expect: client 0 viewlocked_entNum 73
// expect: client 0 eFlags_turret 768
// expect: client 0 viewAngleClampBase[0] 355
// expect: client 0 viewAngleClampBase[1] 360
// expect: client 0 viewAngleClampRange[0] 15
// expect: client 0 viewAngleClampRange[1] 45
// expect: client 1 cursorHintEntIndex 1023
// expect: client 1 viewlocked 1
// expect: client 1 viewlocked_entNum 74
// expect: client 1 eFlags_turret 768
// expect: client 1 viewAngleClampBase[0] 355
// expect: client 1 viewAngleClampBase[1] 360
// expect: client 1 viewAngleClampRange[0] 15
// expect: client 1 viewAngleClampRange[1] 45
// expect: client 2 cursorHint 0
// expect: frame 7
// expect: frame 8
// expect: shot 0 110 64 40
// expect: event 74 38 1
// expect: event 73 38 0
// expect: client 0 viewlocked 2
// expect: client 1 viewlocked 2
// expect: frame 9
// expect: client 0 viewlocked 1
// expect: client 1 viewlocked 1
// expect: frame 10
// expect: shot 0 110 64 40
// expect: event 74 38 1
// expect: event 73 38 0
// expect: client 0 viewlocked 2
// expect: client 1 viewlocked 2
// expect: frame 11
// expect: client 0 viewlocked 1
// expect: client 1 viewlocked 1
// expect: frame 12
// expect: shot 0 110 64 40
// expect: event 74 38 1
// expect: event 73 38 0
// expect: client 0 viewlocked 2
// expect: client 1 viewlocked 2
// expect: frame 13
// expect: client 0 viewlocked 0
// expect: client 0 viewlocked_entNum 1023
// expect: client 0 eFlags_turret 0
// expect: client 1 viewlocked 1
// expect: frame 14
// expect: client 0 cursorHintEntIndex 73

SetupCallbacks()
{
}

say(text)
{
    setdvar("said", getdvar("said") + text + ";");
}

CodeCallback_StartGameType()
{
    setdvar("g_useholdtime", 0);
    precachemodel("turret_fixture");
    precachemodel("turret_bare");
    gun((80, 64, 0), "turret_fixture");
    gun((80, 128, 0), "turret_bare");
    gun((80, 192, 0), "turret_fixture");
}

gun(origin, model)
{
    t = spawnturret("misc_turret", origin, "mg_turret_mp");
    t setmodel(model);
    t thread triggered();
    say("turret " + t getentitynumber() + " " + model);
}

triggered()
{
    for (;;)
    {
        self waittill("trigger", user);
        say("trigger " + self getentitynumber() + " by " + user getentitynumber());
    }
}

CodeCallback_PlayerConnect()
{
    n = self getentitynumber();
    self.sessionstate = "playing";
    self.maxhealth = 100;
    self.health = 100;
    self spawn((40, 64 + n * 64, 16), (0, 0, 0));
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
