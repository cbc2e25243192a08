#include <nowhere>          // expect error 100
public test() {}
