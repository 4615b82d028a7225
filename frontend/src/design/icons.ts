// The line icons the page uses, from one place.
export {
  TriangleAlert as WarningIcon,
  ArrowLeft,
  Bell,
  Bookmark,
  Check,
  House,
  CircleAlert,
  LoaderCircle,
  LogOut,
  Minus,
  Search,
  Square,
  User,
  X,
} from 'lucide-react';
