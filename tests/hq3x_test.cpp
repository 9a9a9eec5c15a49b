// Filled in with the filters.
