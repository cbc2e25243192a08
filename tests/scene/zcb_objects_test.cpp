// Filled in by the slice that builds it.
