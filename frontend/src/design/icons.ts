// The line icons the page uses, from one place.
export {
  TriangleAlert as WarningIcon,
  ArrowLeft,
  Bell,
  Check,
  CircleAlert,
  LoaderCircle,
  LogOut,
  Minus,
  Square,
  User,
  X,
} from 'lucide-react';
