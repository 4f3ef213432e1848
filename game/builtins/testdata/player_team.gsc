// Team scores, the winner and the player rows of a connecting player: the
// scores a script set read back, a player not yet spawned is not among his
// team's alive, a given rifle shows in the ammo fractions, a closed menu and
// a view kick reach the frame's queues, and a player without a maximum
// health reads his health as it stands.
// frames: 2
// expect: scores 3 -1
// expect: alive 0 0
// expect: player 1 0
// expect: has 1 0
// expect: fraction 1 0.333333
// expect: class weapon_rifle_mp
// expect: melee 0
// expect: cmd 0 u
// expect: ammo 0 0 1 5
// expect: ammo 0 1 1 20
// expect: op 0 7 1 2 3
// expect: frame 1
// expect: frame 2
// expect: health 0
main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
}

connected()
{
    setteamscore("axis", 3);
    setteamscore("allies", -1.5);
    println("scores ", getteamscore("axis"), " ", getteamscore("allies"));
    self.sessionteam = "allies";
    self.sessionstate = "playing";
    println("alive ", getteamplayersalive("allies"), " ", getteamplayersalive("axis"));
    setwinningplayer(self);
    setwinningteam("allies");
    updateclientnames();
    println("player ", isplayernumber(self getentitynumber()), " ", isplayernumber(5));
    self giveweapon("rifle_mp");
    println("has ", self hasweapon("rifle_mp"), " ", self hasweapon("bar_mp"));
    println("fraction ", self getfractionstartammo("rifle_mp"), " ", self getfractionmaxammo("rifle_mp"));
    println("class ", getweaponclassname("rifle_mp"));
    self closemenu();
    self freezecontrols(true);
    self pingplayer();
    self showscoreboard();
    self setentertime(gettime());
    self viewkick(20, (1, 2, 3));
    println("melee ", self meleebuttonpressed());
    wait 0.05;
    println("health ", self getnormalhealth());
}
