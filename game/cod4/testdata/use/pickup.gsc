// Weapons on the ground and the use key. Each player drops a weapon at his
// feet, waits until it rests and nobody is barred from it, and looks down
// at it: p0 and p1 drop an MP5 and then hold
// an M4 and an AK-47, p0 with the M4 in hand, p1 with its grenade launcher
// mode; p2 drops an M4, whose clip is then emptied to -1, and holds an
// AK-47 alone; p3 stands 40 units beside p2 and looks down too.
// Using the weapon picks it up: p0 gives his M4 up for it, p1 too (the
// launcher is the M4's mode), and each weapon's "trigger" names the user
// and the weapon dropped in exchange; p2 keeps his AK-47 and gets the M4
// with its stock only, and p3's cursor hint loses the weapon that is gone.
// Each pickup is logged and tells the client to take the weapon in hand,
// which p0 and p1 then do.
// clients: 4
// weapon: 10 0 m4_gl_mp
// weapon: 10 1 gl_m4_mp
// weapon: 10 2 ak47_mp
// weapon: 10 3 ak47_mp
// clip: 48 m4_gl_mp -1
// buttons: 50 50 0 32
// buttons: 50 50 1 32
// buttons: 50 50 2 32
// weapon: 51 0 mp5_mp
// weapon: 51 1 mp5_mp
// frames: 53
// expect: frame 1
// expect: frame 2
// expect: frame 3
// expect: frame 4
// expect: frame 5
// expect: frame 6
// expect: frame 7
// expect: frame 8
// expect: frame 9
// expect: drop 0 73 weapon_mp5_mp
// expect: drop 1 74 weapon_mp5_mp
// expect: drop 2 75 weapon_m4_gl_mp
// expect: command 0 J "1"
// expect: command 0 J "1"
// expect: command 0 J "1"
// expect: command 1 J "1"
// expect: command 1 J "1"
// expect: command 1 J "1"
// expect: command 2 J "1"
// expect: command 2 J "1"
// expect: frame 10
// expect: client 0 weapon m4_gl_mp
// expect: client 1 weapon gl_m4_mp
// expect: client 2 weapon ak47_mp
// expect: frame 11
// expect: frame 12
// expect: frame 13
// expect: frame 14
// expect: frame 15
// expect: client 2 cursorHint 9
// expect: client 2 cursorHintEntIndex 73
// expect: client 3 cursorHint 6
// expect: client 3 cursorHintEntIndex 75
// expect: frame 16
// expect: frame 17
// expect: frame 18
// expect: frame 19
// expect: frame 20
// expect: frame 21
// expect: frame 22
// expect: frame 23
// expect: frame 24
// expect: frame 25
// expect: frame 26
// expect: frame 27
// expect: frame 28
// expect: client 0 cursorHint 9
// expect: client 0 cursorHintEntIndex 73
// expect: client 1 cursorHint 9
// expect: client 1 cursorHintEntIndex 74
// expect: client 2 cursorHint 6
// expect: client 2 cursorHintEntIndex 75
// expect: frame 29
// expect: frame 30
// expect: frame 31
// expect: frame 32
// expect: frame 33
// expect: frame 34
// expect: frame 35
// expect: frame 36
// expect: frame 37
// expect: frame 38
// expect: frame 39
// expect: frame 40
// expect: frame 41
// expect: frame 42
// expect: frame 43
// expect: frame 44
// expect: frame 45
// expect: frame 46
// expect: frame 47
// expect: frame 48
// expect: frame 49
// expect: frame 50
// expect: trigger 75 by 2
// expect: m4 clip 0 stock 120
// expect: trigger 74 by 1 dropping weapon_m4_gl_mp
// expect: trigger 73 by 0 dropping weapon_m4_gl_mp
// expect: command 0 a 5
// expect: command 1 a 5
// expect: command 2 a 2
// expect: log Weapon;;0;player0;mp5_mp
// expect: log Weapon;;1;player1;mp5_mp
// expect: log Weapon;;2;player2;m4_gl_mp
// expect: client 0 weapon none
// expect: client 0 cursorHint 0
// expect: client 0 cursorHintEntIndex 1023
// expect: client 1 cursorHint 0
// expect: client 1 cursorHintEntIndex 1023
// expect: client 2 cursorHint 0
// expect: client 2 cursorHintEntIndex 1023
// expect: client 3 cursorHint 0
// expect: client 3 cursorHintEntIndex 1023
// expect: frame 51
// expect: client 0 weapon mp5_mp
// expect: client 1 weapon mp5_mp
// expect: frame 52
// expect: frame 53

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
    precacheitem("m4_gl_mp");
    precacheitem("ak47_mp");
    precacheitem("mp5_mp");
}

CodeCallback_PlayerConnect()
{
    n = self getentitynumber();
    self.sessionstate = "playing";
    self.maxhealth = 100;
    self.health = 100;
    x = 48;
    y = 64;
    if (n == 1)
    {
        x = 208;
        y = 128;
    }
    if (n >= 2)
        y = 192;
    if (n == 3)
        x = 88;
    self spawn((x, y, 16), (0, 0, 0));
    self thread dropper(n);
}

// Waits for the level time `t`: the first frames catch the scripts' clock
// up with the level's, so a plain wait would end at once.
wait_until(t)
{
    while (gettime() < t)
        wait 0.05;
}

dropper(n)
{
    wait_until(1500);
    if (n == 3)
    {
        self setplayerangles((85, 0, 0));
        return;
    }
    dropped = "mp5_mp";
    if (n == 2)
        dropped = "m4_gl_mp";
    self giveweapon(dropped);
    self givemaxammo(dropped);
    item = self dropitem(dropped);
    say("drop " + n + " " + item getentitynumber() + " " + item.classname);
    item thread picked();
    self giveweapon("ak47_mp");
    self givemaxammo("ak47_mp");
    if (n != 2)
    {
        self giveweapon("m4_gl_mp");
        self givemaxammo("m4_gl_mp");
    }
    self setplayerangles((85, 0, 0));
}

picked()
{
    self waittill("trigger", user, dropped);
    text = "trigger " + self getentitynumber() + " by " + user getentitynumber();
    if (isdefined(dropped))
        text = text + " dropping " + dropped.classname;
    say(text);
    if (user getentitynumber() == 2)
        say("m4 clip " + user getweaponammoclip("m4_gl_mp") + " stock " + user getweaponammostock("m4_gl_mp"));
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
