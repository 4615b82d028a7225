// How many accounts the filled mode makes.
export const filledAccounts = 10000;
