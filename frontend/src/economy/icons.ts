// The line icons of the economy's screens.
export { ArrowLeft as ArrowLeftIcon, ChevronLeft, ChevronRight, LoaderCircle, Lock, Plus, Send, Volume2, VolumeX, X } from 'lucide-react';
