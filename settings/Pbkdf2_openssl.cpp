// Placeholder for the native key derivation.
