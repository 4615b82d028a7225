// A member's location as the edit dialog reads and writes it: "City, ST" for the United States,
// any other text as typed.

export interface UsState {
  code: string;
  name: string;
}

export const US_STATES: readonly UsState[] = [
  { code: 'AL', name: 'Alabama' }, { code: 'AK', name: 'Alaska' }, { code: 'AZ', name: 'Arizona' },
  { code: 'AR', name: 'Arkansas' }, { code: 'CA', name: 'California' }, { code: 'CO', name: 'Colorado' },
  { code: 'CT', name: 'Connecticut' }, { code: 'DE', name: 'Delaware' }, { code: 'FL', name: 'Florida' },
  { code: 'GA', name: 'Georgia' }, { code: 'HI', name: 'Hawaii' }, { code: 'ID', name: 'Idaho' },
  { code: 'IL', name: 'Illinois' }, { code: 'IN', name: 'Indiana' }, { code: 'IA', name: 'Iowa' },
  { code: 'KS', name: 'Kansas' }, { code: 'KY', name: 'Kentucky' }, { code: 'LA', name: 'Louisiana' },
  { code: 'ME', name: 'Maine' }, { code: 'MD', name: 'Maryland' }, { code: 'MA', name: 'Massachusetts' },
  { code: 'MI', name: 'Michigan' }, { code: 'MN', name: 'Minnesota' }, { code: 'MS', name: 'Mississippi' },
  { code: 'MO', name: 'Missouri' }, { code: 'MT', name: 'Montana' }, { code: 'NE', name: 'Nebraska' },
  { code: 'NV', name: 'Nevada' }, { code: 'NH', name: 'New Hampshire' }, { code: 'NJ', name: 'New Jersey' },
  { code: 'NM', name: 'New Mexico' }, { code: 'NY', name: 'New York' }, { code: 'NC', name: 'North Carolina' },
  { code: 'ND', name: 'North Dakota' }, { code: 'OH', name: 'Ohio' }, { code: 'OK', name: 'Oklahoma' },
  { code: 'OR', name: 'Oregon' }, { code: 'PA', name: 'Pennsylvania' }, { code: 'RI', name: 'Rhode Island' },
  { code: 'SC', name: 'South Carolina' }, { code: 'SD', name: 'South Dakota' }, { code: 'TN', name: 'Tennessee' },
  { code: 'TX', name: 'Texas' }, { code: 'UT', name: 'Utah' }, { code: 'VT', name: 'Vermont' },
  { code: 'VA', name: 'Virginia' }, { code: 'WA', name: 'Washington' }, { code: 'WV', name: 'West Virginia' },
  { code: 'WI', name: 'Wisconsin' }, { code: 'WY', name: 'Wyoming' },
];

export const US_STATE_CITIES: Readonly<Record<string, readonly string[]>> = {
  AL: ['Birmingham', 'Montgomery', 'Mobile'],
  AK: ['Anchorage', 'Fairbanks', 'Juneau'],
  AZ: ['Phoenix', 'Tucson', 'Scottsdale'],
  AR: ['Little Rock', 'Fayetteville', 'Fort Smith'],
  CA: ['Los Angeles', 'San Francisco', 'San Diego', 'San Jose'],
  CO: ['Denver', 'Colorado Springs', 'Boulder'],
  CT: ['Hartford', 'New Haven', 'Stamford'],
  DE: ['Wilmington', 'Dover', 'Newark'],
  FL: ['Miami', 'Orlando', 'Tampa', 'Jacksonville'],
  GA: ['Atlanta', 'Savannah', 'Augusta'],
  HI: ['Honolulu', 'Hilo', 'Kailua'],
  ID: ['Boise', 'Meridian', 'Nampa'],
  IL: ['Chicago', 'Aurora', 'Naperville'],
  IN: ['Indianapolis', 'Fort Wayne', 'Evansville'],
  IA: ['Des Moines', 'Cedar Rapids', 'Davenport'],
  KS: ['Wichita', 'Overland Park', 'Kansas City'],
  KY: ['Louisville', 'Lexington', 'Bowling Green'],
  LA: ['New Orleans', 'Baton Rouge', 'Shreveport'],
  ME: ['Portland', 'Lewiston', 'Bangor'],
  MD: ['Baltimore', 'Annapolis', 'Frederick'],
  MA: ['Boston', 'Worcester', 'Cambridge'],
  MI: ['Detroit', 'Grand Rapids', 'Ann Arbor'],
  MN: ['Minneapolis', 'St. Paul', 'Rochester'],
  MS: ['Jackson', 'Gulfport', 'Southaven'],
  MO: ['Kansas City', 'St. Louis', 'Springfield'],
  MT: ['Billings', 'Missoula', 'Great Falls'],
  NE: ['Omaha', 'Lincoln', 'Bellevue'],
  NV: ['Las Vegas', 'Reno', 'Henderson'],
  NH: ['Manchester', 'Nashua', 'Concord'],
  NJ: ['Newark', 'Jersey City', 'Paterson'],
  NM: ['Albuquerque', 'Santa Fe', 'Las Cruces'],
  NY: ['New York City', 'Buffalo', 'Rochester'],
  NC: ['Charlotte', 'Raleigh', 'Durham'],
  ND: ['Fargo', 'Bismarck', 'Grand Forks'],
  OH: ['Columbus', 'Cleveland', 'Cincinnati'],
  OK: ['Oklahoma City', 'Tulsa', 'Norman'],
  OR: ['Portland', 'Eugene', 'Salem'],
  PA: ['Philadelphia', 'Pittsburgh'],
  RI: ['Providence', 'Warwick', 'Cranston'],
  SC: ['Charleston', 'Columbia', 'Greenville'],
  SD: ['Sioux Falls', 'Rapid City', 'Aberdeen'],
  TN: ['Nashville', 'Memphis', 'Knoxville'],
  TX: ['Austin', 'Houston', 'Dallas', 'San Antonio'],
  UT: ['Salt Lake City', 'Provo', 'West Valley City'],
  VT: ['Burlington', 'South Burlington', 'Rutland'],
  VA: ['Virginia Beach', 'Richmond', 'Arlington'],
  WA: ['Seattle', 'Spokane', 'Tacoma'],
  WV: ['Charleston', 'Huntington', 'Morgantown'],
  WI: ['Milwaukee', 'Madison', 'Green Bay'],
  WY: ['Cheyenne', 'Casper', 'Laramie'],
};

export type LocationMode = '' | 'us' | 'other';

export interface ProfileLocationForm {
  mode: LocationMode;
  state: string;
  city: string;
  text: string;
}

const STATE_CODES = new Set(US_STATES.map((s) => s.code));

export function parseProfileLocation(location: string | null | undefined): ProfileLocationForm {
  const value = location ?? '';
  if (!value.trim()) return { mode: '', state: '', city: '', text: '' };
  const match = /^([\s\S]*),\s*([A-Za-z]{2})\s*$/.exec(value);
  if (match && STATE_CODES.has(match[2].toUpperCase())) {
    return { mode: 'us', state: match[2].toUpperCase(), city: match[1].trim(), text: '' };
  }
  return { mode: 'other', state: '', city: '', text: value };
}

export function composeProfileLocation(form: ProfileLocationForm): string | null {
  if (form.mode === 'other') return form.text.trim() || null;
  if (form.mode === 'us') {
    const city = form.city.trim();
    return city && form.state ? `${city}, ${form.state}` : null;
  }
  return null;
}

/** The city choices of a state: sorted by the locale, with a current city not among them first. */
export function cityChoices(state: string, currentCity = ''): string[] {
  const cities = [...(US_STATE_CITIES[state] ?? [])].sort((x, y) => x.localeCompare(y));
  const current = currentCity.trim();
  return current && !cities.includes(current) ? [current, ...cities] : cities;
}
