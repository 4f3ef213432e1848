main()
{
	if (x) wait 1;
}
