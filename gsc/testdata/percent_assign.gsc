// dialect: cod1
// x %= y stores x % y in x, whether x is a local, a field or an element.
// expect result: 1 2 0
// expect: rem: LoadLocal 0; LoadLocal 1; Mod; StoreLocal 0; LoadLocal 0; Return

rem(x, y)
{
	x %= y;
	return x;
}

main()
{
	level.n = 17;
	level.n %= 5;
	a[0] = 9;
	a[0] %= 3;
	return rem(7, 3) + " " + level.n + " " + a[0];
}
