// Public surface of the launcher group: the dashboard (with its market section) and the member's
// selection of launcher apps.
export { DashboardLauncherScreen, type DashboardLauncherScreenProps } from './DashboardLauncherScreen';
export { myAppsStore, createMyAppsStore, type MyAppsStore } from './myAppsStore';
