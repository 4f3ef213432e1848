#include maps\mp\_utility;
#using_animtree("multiplayer");
main() { x = %run; y = #animtree; }
