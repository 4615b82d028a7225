export interface LauncherApp {
  key: string;
  name: string;
  description: string;
  category: string;
  icon: string;
  component: string | null;
  is_Workspace_encrypted: boolean;
  metadata: Record<string, never>;
}

const app = (
  key: string,
  name: string,
  description: string,
  category: string,
  icon: string,
  component: string | null,
  encrypted: boolean,
): LauncherApp => ({ key, name, description, category, icon, component, is_Workspace_encrypted: encrypted, metadata: {} });

export const LAUNCHER_APPS: LauncherApp[] = [
  app('journal', 'JOURNAL', 'Private encrypted journal entries', 'Productivity', '/assets/app-icons/journal.svg', 'JournalApp', true),
  app('calculator', 'CALCULATOR', 'Basic calculator', 'Utilities', '/assets/app-icons/calculator.svg', 'CalculatorApp', false),
  app('recall', 'RECALL', 'Capture and browse recalls', 'Productivity', '/assets/app-icons/recall.svg', null, true),
  app('ai_chats', 'AI CHATS', 'Conversations with AI assistants', 'AI', '/assets/app-icons/ai-chats.svg', null, true),
  app('builders', 'MEMBERS', 'Community members directory', 'Social', '/assets/app-icons/builders.svg', null, false),
  app('settings', 'ADMIN', 'Staff tools — posts and user directory', 'System', '/assets/app-icons/settings.svg', null, false),
];

export const KNOWN_APP_KEYS = LAUNCHER_APPS.map((entry) => entry.key);
