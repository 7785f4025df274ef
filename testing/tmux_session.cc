// Placeholder; filled in with the module.
