// Vehicle damage and death through doDamage: a definition without bullet
// damage takes none, a scaled hit below 2 still costs 1, a kill drops the
// health to -999 with "damage" before "death", the turret methods want a
// living vehicle, and firegunner without a gunner gives undefined. None of it
// reaches CodeCallback_PlayerDamage, whose every argument the callbacks
// print.
// frames: 3
main()
{
    level thread run();
}

watch(v, name)
{
    for (;;)
    {
        v waittill("damage", amount, attacker, dir, point, mod, inflictor);
        println(name, " damage ", amount, " ", mod, " ", point, " ", health_of(v));
    }
}

// The threads one delivery wakes run newest first: the death line comes
// before the damage line exactly when "damage" was sent before "death".
watch_death(v, name)
{
    v waittill("death", attacker);
    println(name, " death ", health_of(v));
}

health_of(v)
{
    return v.health;
}

run()
{
    jeep = getent("jeep", "targetname");
    tank = getent("tank", "targetname");
    level thread watch(jeep, "jeep");
    level thread watch(tank, "tank");
    art = getent("art", "targetname");
    level thread watch_death(art, "art");
    level thread watch(art, "art");
    jeep.health = 100;
    tank.health = 20;
    art.health = 20;
    println("firegunner ", isdefined(jeep firegunner()));
    jeep dodamagemod(150, (0, 0, 16), "MOD_RIFLE_BULLET");
    // 2 x 0.2 = 0.4: the hit still costs 1.
    tank dodamagemod(2, (300, 150, 16), "MOD_EXPLOSIVE");
    wait 0.05;
    println("jeep health ", jeep.health, " tank health ", tank.health);
    art dodamagemod(5000, (-300, -150, 16), "MOD_EXPLOSIVE");
    wait 0.05;
    println("art health ", art.health);
    art firegunner();
}
// expect: dm main self level
// expect: firegunner 0
// expect: startgametype self undefined
// expect: frame 1
// expect: tank damage 1 MOD_EXPLOSIVE (300.00, 150.00, 16.00) 19
// expect: frame 2
// expect: jeep health 100 tank health 19
// expect: art death -999
// expect: art damage 5000 MOD_EXPLOSIVE (-300.00, -150.00, 16.00) -999
// expect: frame 3
// expect: art health -999
// expect: error Custom("Vehicle must have health to control the turret")
