// dialect: cod4
// expect error: 6: uninitialised variable 'y'

main()
{
	x = y;
}
