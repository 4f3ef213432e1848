// An entity shown to one player and a HUD element naming a player: the
// entity shown to the connecting player, hidden and shown to everyone again;
// the element made a player-name element, a call naming no player leaving
// it as it is; then the refusals of both.
// frames: 0
// expect: shown to 0
// expect: names set
// expect: error showToPlayer takes a player
// expect: error showToPlayer takes a player
// expect: error needs an entity receiver
// expect: error needs a HUD element receiver
// expect: slots 0 0 0 0 0 0 0 0
// expect: cs 7 defaultweapon_mp
// expect: cs 8 300000000000000000000000000000000

main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
}

connected()
{
    marker = spawn("script_model", (0, 0, 0));
    marker hide();
    marker showtoplayer(self);
    println("shown to ", self getentitynumber());
    marker hide();
    marker show();
    marker showtoplayer(self);

    name = newhudelem();
    name setplayernamestring(self);
    name setplayernamestring(marker);
    name setplayernamestring();
    name setplayernamestring(1);
    println("names set");

    thread to_no_player(marker, marker);
    thread to_no_player(marker, 0);
    thread to_no_player(undefined, self);
    thread name_on(marker, self);
}

to_no_player(ent, player)
{
    ent showtoplayer(player);
}

name_on(ent, player)
{
    ent setplayernamestring(player);
}
