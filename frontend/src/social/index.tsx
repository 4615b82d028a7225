// Mount points of the social and staff views.
import { Placeholder } from '../design/Placeholder';

export { isOwnerAccount, isStaffUser } from './staff';

export function NotificationsPage({ onClose }: { onClose: () => void }) {
  return (
    <div className="overlay-view" aria-label="Notifications">
      <div className="overlay-view__head">
        <button type="button" className="btn" onClick={onClose}>
          Close
        </button>
      </div>
      <Placeholder title="Notifications" />
    </div>
  );
}

export function StaffConsole({ onClose }: { onClose: () => void; targetItem?: string }) {
  return (
    <div className="overlay-view" aria-label="Staff console">
      <div className="overlay-view__head">
        <button type="button" className="btn" onClick={onClose}>
          Close
        </button>
      </div>
      <Placeholder title="Staff console" />
    </div>
  );
}

export function FounderUpdatesFeed() {
  return <Placeholder title="ZORVA Blog" />;
}

export function MemberProfileDialog({ memberId, onClose }: { memberId: string; onClose: () => void }) {
  return (
    <div className="overlay-view" role="dialog" aria-modal="true" aria-label="Member profile">
      <div className="overlay-view__head">
        <button type="button" className="btn" onClick={onClose}>
          Close
        </button>
      </div>
      <Placeholder title="Profile">{memberId}</Placeholder>
    </div>
  );
}
