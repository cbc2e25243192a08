// A script needs main() or a public function.
helper() return 1
// expect error 013
