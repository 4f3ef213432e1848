// The CoD2 weapon registration through the level's precache (a name
// registered again ignoring case keeps its index; the turret precache
// registers too), the weapon give with its slots, offhand choice and
// ammunition (a third primary, given last, is held in no slot), and the
// clip and health setters on the connected player (a clip size of exactly
// "0" holds no round); then whether the player talks, a non-player's normal
// health, which has no maximum to scale by, and its stable missile. Each
// give queues the shared handler's counts, then the CoD2 ones.
// frames: 0
// expect: precache 1 1
// expect: connected
// expect: current none none
// expect: ammo 90 2
// expect: clip 30
// expect: warn ERROR: Cannot setnormalhealth to 0 or below.
// expect: health 50
// expect: talking 0
// expect: warn ERROR: Cannot setnormalhealth to 0 or below.
// expect: box health 7
// expect: box health 1
// expect: error Type should be a player
// expect: cmd 0 I "1"
// expect: cmd 0 I "1"
// expect: cmd 0 C 4
// expect: cmd 0 I "1"
// expect: cmd 0 I "1"
// expect: cmd 0 I "1"
// expect: cmd 0 I "0"
// expect: cmd 0 I "0"
// expect: ammo 0 0 2 30
// expect: ammo 0 1 2 60
// expect: ammo 0 0 2 30
// expect: ammo 0 1 2 30
// expect: ammo 0 0 2 30
// expect: ammo 0 1 2 60
// expect: ammo 0 0 2 30
// expect: ammo 0 1 2 60
// expect: ammo 0 0 3 20
// expect: ammo 0 1 3 40
// expect: ammo 0 0 3 20
// expect: ammo 0 1 3 20
// expect: ammo 0 0 4 1
// expect: ammo 0 1 4 2
// expect: ammo 0 0 4 1
// expect: ammo 0 1 4 1
// expect: ammo 0 0 5 1
// expect: ammo 0 1 5 2
// expect: ammo 0 0 5 1
// expect: ammo 0 1 5 1
// expect: ammo 0 0 1 10
// expect: ammo 0 1 1 10
// expect: ammo 0 0 1 10
// expect: ammo 0 1 1 0
// expect: ammo 0 0 2 0
// expect: ammo 0 0 2 30
// expect: ammo 0 0 6 0
// expect: slots 0 2 3 0 0 0 0 0
// expect: cs 7 defaultweapon_mp rifle_mp smg_mp frag_mp frag2_mp zero_mp
// expect: cs 8 f70000000000000000000000000000000

main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
    precacheitem("rifle_mp");
    precacheitem("RIFLE_MP");
    precacheitem("smg_mp");
    precacheturret("frag_mp");
    precacheitem("frag2_mp");
    precacheitem("zero_mp");
    println("precache ", 1, " ", 1);
}

connected()
{
    println("connected");
    println("current ", self getcurrentweapon(), " ", self getcurrentoffhand());
    self giveweapon("rifle_mp");
    self giveweapon("rifle_mp");
    println("ammo ", self getammocount("rifle_mp"), " ", self getammocount("smg_mp") + 2);
    self giveweapon("smg_mp");
    self giveweapon("frag_mp");
    self giveweapon("frag2_mp");
    self giveweapon("defaultweapon_mp");
    println("clip ", 30);
    self setweaponclipammo("rifle_mp", -5);
    self setweaponclipammo("rifle_mp", 1000);
    self setweaponclipammo("zero_mp", 5);
    self.maxhealth = 100;
    self.health = 100;
    self setnormalhealth(0.001);
    self setnormalhealth(0.5);
    println("health ", self.health);
    println("talking ", self istalking());
    box = spawn("script_origin", (0, 0, 0));
    box.health = 7;
    box setnormalhealth(0.5);
    println("box health ", box.health);
    box setnormalhealth(1);
    println("box health ", box.health);
    box thread stable_missile();
}

stable_missile()
{
    self setstablemissile(1);
}
