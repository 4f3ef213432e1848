// The client builtins on two players, p0 on axis and p1 on allies. Most
// only leave a fact that the next end frame writes into the player state:
// the radar of the player's team, the location selector (radius code << 2
// + selector), the depth of field, frozen controls, the ping mark, the move
// speed and the disabled weapons; a living player's shell shock sets the
// shock bit. The command builtins queue their text at once, the bold print
// for every live player; kick queues a console line for an Int only, and
// the view kick shows nowhere. A use tap between frames counts until the
// next end frame. Faults end their own threads.
// buttons: 3 0 0 32
// frames: 5
// expect: frame 1
// expect: frame 2
// expect: eye 1 2 43
// expect: xuid 0
// expect: angles 0 0 0
// expect: model []
// expect: radar 1 0
// expect: command 0 v x "1.5" q "a'b"
// expect: command 0 J "0"
// expect: command all G 12
// expect: command 1 L
// expect: command 1 u
// expect: command 0 g "\x15hello 2"
// expect: command 1 g "\x15hello 2"
// expect: command 0 I 0 -5
// expect: command 0 I 1 7
// expect: console tempBanClient 70
// expect: client 0 radarEnabled 1
// expect: client 0 locationSelectionInfo 65
// expect: client 0 frozen 1
// expect: client 0 pinged 1
// expect: client 0 rank 255
// expect: client 0 health 50
// expect: client 1 moveSpeedScaleMultiplier 0.5
// expect: client 1 dofNearStart 1
// expect: client 1 dofNearEnd 2.5
// expect: client 1 dofFarStart 300
// expect: client 1 dofFarEnd 4000
// expect: client 1 dofNearBlur 4.5
// expect: client 1 dofFarBlur 1.75
// expect: client 1 weaponsoff 1
// expect: frame 3
// expect: use 1 0
// expect: client 0 radarEnabled 0
// expect: client 0 shock 1
// expect: frame 4
// expect: use 0
// expect: frame 5
// expect: error that entity is not a player
// expect: error cannot cast a string to bool
// expect: error location selector 'map_napalm_selector' not precached
// expect: error Radius of location selector must be greater than zero
// expect: error setDepthOfField takes six numbers
// expect: error Not enough parameters to setclientdvar() - must be an even number of parameters (dvar, value, dvar, value, etc.)
// expect: error '256' is an illegal rank value.  Must be less than 256.\n
// expect: error '-1' is an illegal rank value.  Must be less than 256.\n
// expect: error setRank takes ints
// expect: error USAGE: <hudelem> SetPulseFX( <speed>, <decayStart>, <decayDuration> );
// expect: error setPulseFX takes times of 0 or more
// expect: error USAGE: self getGuid()
// expect: error cannot cast a string to bool
// expect: error viewkick: damage -1 < 0\n
// expect: error entity is not a grenade
// expect: error Illegal team string 'Axis'. Must be allies, or axis.

SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
    level.joined = 0;
    precachelocationselector("map_artillery_selector");
    precacheshellshock("frag_grenade_mp");
    setminimap("compass_map", 0, 2000, 2000, 0);
}

say(text)
{
    setdvar("said", getdvar("said") + text + ";");
}

CodeCallback_PlayerConnect()
{
    if (level.joined == 0)
        level.p0 = self;
    else
    {
        level.p1 = self;
        level thread cases();
    }
    level.joined = level.joined + 1;
}

cases()
{
    p0 = level.p0;
    p1 = level.p1;
    wait 0.05;
    crate = spawn("script_model", (1, 2, 3));
    eye = crate geteye();
    say("eye " + eye[0] + " " + eye[1] + " " + eye[2]);
    say("xuid " + p0 getxuid());
    angles = p0 getplayerangles();
    say("angles " + angles[0] + " " + angles[1] + " " + angles[2]);
    say("model [" + getweaponmodel("nothing") + "]");
    setteamradar("axis", 1);
    say("radar " + getteamradar("axis") + " " + getteamradar("allies"));
    p0 beginlocationselection("MAP_ARTILLERY_SELECTOR", 500);
    p1 setdepthoffield(1, 2.5, 300, 4000, 4.5, 1.75);
    p0 freezecontrols(true);
    p0 pingplayer();
    p1 setmovespeedscale(0.5);
    p1 disableweapons();
    p0 setrank(255, 0);
    p0 setclientdvars("x", 1.5, "q", "a\"b");
    p0 setnormalhealth(0.5);
    kick(3.0);
    kick(70);
    setteamscore("axis", 12.9);
    p1 closeingamemenu();
    p1 closemenu();
    iprintlnbold("hello ", 2);
    p0.score = -5;
    p1.score = 7;
    p0 updatedmscores();
    p0 viewkick(200, (0, 0, 0));
    wait 0.05;
    say("use " + p0 usebuttonpressed() + " " + p1 usebuttonpressed());
    p0 shellshock("frag_grenade_mp", 1);
    setteamradar("axis");
    wait 0.05;
    say("use " + p0 usebuttonpressed());
    wait 0.05;
    level thread hud_button();
    level thread radar_string();
    p0 thread selector_unprecached();
    p0 thread selector_radius();
    p0 thread dof_five();
    p0 thread dvars_odd();
    p0 thread rank_high();
    p0 thread rank_low();
    p0 thread rank_float();
    level thread pulse_two(p0);
    level thread pulse_negative(p0);
    p0 thread xuid_argument();
    p0 thread freeze_string();
    p0 thread kick_negative();
    crate thread detonate_crate(p0);
    level thread team_case();
}

hud_button()
{
    hud = newhudelem();
    hud attackbuttonpressed();
}

radar_string()
{
    setteamradar("axis", "1");
}

selector_unprecached()
{
    self beginlocationselection("map_napalm_selector");
}

selector_radius()
{
    self beginlocationselection("map_artillery_selector", -5);
}

dof_five()
{
    self setdepthoffield(1, 2, 3, 4, 5);
}

dvars_odd()
{
    self setclientdvars("a", 1, "b");
}

rank_high()
{
    self setrank(256);
}

rank_low()
{
    self setrank(-1);
}

rank_float()
{
    self setrank(3.0);
}

pulse_two(p)
{
    hud = newclienthudelem(p);
    hud setpulsefx(40, 2000);
}

pulse_negative(p)
{
    hud = newclienthudelem(p);
    hud setpulsefx(-1, 2000, 500);
}

xuid_argument()
{
    self getxuid(1);
}

freeze_string()
{
    self freezecontrols("yes");
}

kick_negative()
{
    self viewkick(-1, (0, 0, 0));
}

detonate_crate(p)
{
    self detonate(p);
}

team_case()
{
    setteamscore("Axis", 1);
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
