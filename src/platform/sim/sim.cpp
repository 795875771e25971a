// Placeholder until the simulated platform lands.
