// The CoD2 weapon registration at its limits, from the level script:
// "none" is never registered (precacheTurret ignores that, precacheItem
// fails), a 64th name is refused with a warning, and a precache after the
// script's first wait fails. The joined configstrings hold the 63 names.
// frames: 2
// expect: warn w62: more than 63 weapons registered, not registered
// expect: warn w63: more than 63 weapons registered, not registered
// expect: error unknown item 'NONE'
// expect: error unknown item 'w63'
// expect: frame 1
// expect: frame 2
// expect: error precacheItem must be called before any wait statements in the gametype or level script
// expect: slots 0 0 0 0 0 0 0 0
// expect: cs 7 defaultweapon_mp w0 w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15 w16 w17 w18 w19 w20 w21 w22 w23 w24 w25 w26 w27 w28 w29 w30 w31 w32 w33 w34 w35 w36 w37 w38 w39 w40 w41 w42 w43 w44 w45 w46 w47 w48 w49 w50 w51 w52 w53 w54 w55 w56 w57 w58 w59 w60 w61
// expect: cs 8 ffffffffffffffff00000000000000000

main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
    precacheturret("none");
    thread precache_none();
    for (i = 0; i < 62; i++)
        precacheturret("w" + i);
    precacheturret("W0");
    precacheturret("w62");
    thread precache_unregistered();
    thread precache_late();
}

precache_none()
{
    precacheitem("NONE");
}

precache_unregistered()
{
    precacheitem("w63");
}

precache_late()
{
    wait 0.05;
    precacheitem("w0");
}

connected()
{
}
