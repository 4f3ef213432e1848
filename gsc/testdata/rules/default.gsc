// dialect: cod2
// The script that keyword_path_segments reaches through rules\default.
// expect: cvars: Const 0; Return

cvars()
{
	return 20;
}
